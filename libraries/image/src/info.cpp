// What a holder of an image handle can ask and be told without claiming pixels: information, the encoded
// source, callbacks and their notifiers, waiting for the dimensions, and stopping or halting one handle.
#include "fs/estream.h"
#include "fs/file.h"
#include "image/claim.h"
#include "image/decoder.h"
#include "image/errors.h"
#include "image_internal.h"
#include "pal/mem.h"
#include "pal/plugincontrol.h"
#include "url/url.h"
#include "wasp/bitmap.h"

namespace {

// The instance of a handle with its mutex held, unless this thread holds it already (a claim does).
class Held {
 public:
  explicit Held(Image *image) : inst_(image != nullptr ? Image_Handle_getImdec(image, 0) : nullptr) {
    // A refused lock leaves locked_ false, which is the case when a claim on this thread already
    // holds the mutex. The destructor then unlocks nothing, so a Held inside a claim leaves the
    // claim's own lock in place.
    if (inst_ != nullptr) locked_ = Pal_Thread_doMutexLock(&inst_->mutex) == 0;
  }
  ~Held() {
    if (locked_) Pal_Thread_doMutexUnlock(&inst_->mutex);
  }
  // A copy would unlock the same mutex a second time on destruction, so copying is ruled out.
  Held(const Held &) = delete;
  Held &operator=(const Held &) = delete;
  Image_Imdec *get() const { return inst_; }

 private:
  Image_Imdec *inst_;
  bool locked_ = false;
};

// Finds the dimensions of a ready instance in the calling thread and settles its state.
long findDimensions(Image_Imdec *inst) {
  // Outside the ready state the instance is left as it is and 0 is returned, so success here does
  // not mean the dimensions are known. Callers look at dimensionsKnown, or at a width and height
  // of zero, to tell.
  if (inst->state != Image_State_Ready || inst->dimensionsKnown) return 0;
  // The call works on local copies of state and failureKind. On an error the function returns
  // before the write-back, so both fields keep their old values; on success finalState is moved
  // together with state.
  uint32_t state = inst->state;
  int32_t kind = inst->failureKind;
  long err = Image_Internal_getDimensions(inst, &state, &kind);
  if (err != 0) return err;
  inst->state = inst->finalState = state;
  inst->failureKind = kind;
  return 0;
}

bool currentFrame(const Image_Imdec *inst) { return inst->anim.current != nullptr; }

// An animation whose hook reports frames still to come. Without the hook, and for a still image,
// the answer is false, so getFlags may then report completeness and imageStop sees nothing
// pending.
bool pendingFrames(Image_Imdec *inst) {
  return inst->kind == Image_Kind_Animation && image::hooks().pendingFrames != nullptr &&
         image::hooks().pendingFrames(inst) != 0;
}

// Expects the instance mutex to be held and findDimensions to have run, as both callers arrange.
// Each of the three outputs may be null and is then skipped. Only the width goes through
// shownWidth: with the half-width flag a displayWidth of 640 is reported as 320 while the height
// stays as stored.
void fillInfo(Image_Imdec *inst, Image_Info *info, Image_SubimageInfo *subInfo, uint32_t *flags) {
  if (info != nullptr) {
    info->width = static_cast<uint32_t>(image::shownWidth(inst, inst->displayWidth));
    info->height = static_cast<uint32_t>(inst->displayHeight);
    info->resolution = inst->resolution;
    info->dimensionsKnown = static_cast<uint32_t>(inst->dimensionsKnown);
    info->decoderReportedSize = static_cast<uint32_t>(inst->decoderReportedSize);
    info->orientation = inst->orientation;
    info->colourSpace = inst->colourSpace;
  }
  if (subInfo != nullptr) {
    subInfo->loop = inst->kind == Image_Kind_Animation && image::hooks().animLoopNumber != nullptr
                        ? image::hooks().animLoopNumber(inst)
                        : 0;
    subInfo->index = inst->subimage;
    subInfo->count = inst->subimageCount;
  }
  if (flags != nullptr) *flags = Image_Internal_getFlags(inst);
}

}  // namespace

// Merges the stored flag words with bits worked out from the current state. It takes no lock and
// changes nothing in the instance, so the caller must hold the mutex for the bits to agree with
// one another.
uint32_t Image_Internal_getFlags(Image_Imdec *inst) {
  uint32_t f = inst->flags | inst->decoderFlags;
  const bool animation = inst->kind == Image_Kind_Animation;
  if (inst->state != Image_State_Ready) f |= Image_Info_NotReady;
  // A failed instance is complete, as nothing more will come, yet not ready. A failed still image
  // is reported as drawable regardless of its bitmaps; a failed animation needs a current frame
  // for that.
  if (inst->state == Image_State_Failed) {
    f |= Image_Info_NotReady | Image_Info_Complete;
    if (!animation) f |= Image_Info_Drawable;
    else f |= Image_Info_Animation | (currentFrame(inst) ? Image_Info_Drawable : 0);
    return f;
  }
  // A finished worker counts as complete unless the decoder flags say Detached. Even then an
  // animation with pending frames does not get the Complete bit.
  bool complete = inst->state == Image_State_Ready ||
                  (inst->state == Image_State_WorkerFinished && (inst->decoderFlags & Image_DecoderFlag_Detached) == 0);
  if (complete && !pendingFrames(inst)) f |= Image_Info_Complete;
  if (animation) {
    // For an animation drawable means that a current frame exists. A still image loses the bit in
    // one case alone: it is ready but its bitmap list is empty.
    f |= Image_Info_Animation | (currentFrame(inst) ? Image_Info_Drawable : 0);
  } else if (!(inst->state == Image_State_Ready && !Image_BitmapsList_hasBitmaps(inst->context, &inst->bitmaps))) {
    f |= Image_Info_Drawable;
  }
  return f;
}

// Formats other than B5G6R5 get 0. For B5G6R5 the result is 2 when either side is enlarged more
// than twice, otherwise 1: a height of 100 drawn at 201 gives 2, since 200 < 201, while drawn at
// 200 it gives 1. The sides are widened to 64 bits first so that doubling a large one cannot wrap.
int32_t Image_Internal_getScaleQuality(uint32_t width, uint32_t height, uint32_t targetWidth, uint32_t targetHeight,
                                       int32_t pixelFormat) {
  if (pixelFormat != Wasp_Format_B5G6R5) return 0;
  return uint64_t{height} * 2 < targetHeight || uint64_t{width} * 2 < targetWidth ? 2 : 1;
}

// Returns 0 with the outputs untouched when the image or its instance is missing, and leaves them
// untouched on an error too. Callers that read the result afterwards therefore start from a zeroed
// Image_Info.
long Image_getInfo(Image *image, Image_Info *info, Image_SubimageInfo *subInfo, uint32_t *flags) {
  if (image == nullptr) return 0;
  Held held(image);
  Image_Imdec *inst = held.get();
  if (inst == nullptr) return 0;
  long err = findDimensions(inst);
  if (err != 0) return err;
  fillInfo(inst, info, subInfo, flags);
  return 0;
}

// The same steps as Image_getInfo without the lock. Image_getInfoClaimed comes through here
// because a claim on a ready instance holds the mutex already.
long Image_Internal_getInfoOf(Image_Imdec *inst, Image_Info *info, Image_SubimageInfo *subInfo, uint32_t *flags) {
  if (inst == nullptr) return 0;
  long err = findDimensions(inst);
  if (err != 0) return err;
  fillInfo(inst, info, subInfo, flags);
  return 0;
}

long Image_getInfoClaimed(void *, Image_Claim *claim, Image_Info *info, Image_SubimageInfo *subInfo, uint32_t *flags) {
  return claim != nullptr ? Image_Internal_getInfoOf(claim->instance, info, subInfo, flags) : 0;
}

// Looks at finalState rather than the current state. A missing image or instance counts as no
// success.
int Image_getDecodeSuccess(Image *image) {
  if (image == nullptr) return 0;
  Held held(image);
  return held.get() != nullptr && held.get()->finalState != Image_State_Failed ? 1 : 0;
}

int64_t Image_getLastFatalError(Image *image) {
  if (image == nullptr) return 0;
  Held held(image);
  return held.get() != nullptr ? held.get()->lastError : 0;
}

uint32_t Image_getId(Image *image) { return image != nullptr ? Image_Handle_getId(image) : 0; }

Url *Image_getUrl(Image *image) {
  if (image == nullptr) return nullptr;
  Held held(image);
  Image_Imdec *inst = held.get();
  // The address of the compare function serves as the type tag of a source: only one that compares
  // with ImageSourceUrl_cacheCompare is taken to carry a URL. Other sources give null.
  if (inst == nullptr || inst->source == nullptr || inst->source->cacheCompare != ImageSourceUrl_cacheCompare ||
      inst->source->url == nullptr)
    return nullptr;
  return Url_copy(inst->source->url);
}

// The handle's own resolution wins over the instance's. A negative own value yields 1, and 0 means
// none was set, so the instance's value is used if it lies in 1..INT32_MAX and 1 otherwise. On an
// error info stays zeroed, so *resolution is still written, as 1 or the handle's own value.
long Image_getDispRes(Image *image, int32_t *resolution) {
  Image_Info info{};
  long err = Image_getInfo(image, &info, nullptr, nullptr);
  int32_t own = image != nullptr ? image->displayResolution : 0;
  if (own != 0) *resolution = own > 0 ? own : 1;
  else *resolution = info.resolution > 0 && info.resolution <= INT32_MAX ? static_cast<int32_t>(info.resolution) : 1;
  return err;
}

// Affects this handle alone; other handles on the same instance keep their values. Setting 0
// returns to the resolution of the instance.
void Image_setDispRes(Image *image, int32_t resolution) {
  if (image != nullptr) image->displayResolution = resolution;
}

// The event function runs with the instance mutex held. Without an instance or an event function
// the result is 0, which the caller cannot tell from an event that returned 0.
long Image_meta(Image *image, int32_t code, void *in, void *out) {
  Held held(image);
  Image_Imdec *inst = held.get();
  if (inst == nullptr || inst->event == nullptr) return 0;
  return inst->event(inst->eventData, code, in, out);
}

long Image_getSource(Image *image, EStream **stream, uint32_t *format, int *hasEvent) {
  if (stream != nullptr) *stream = nullptr;
  // Waits until the dimensions are known before the mutex is taken: a decoding thread needs that
  // mutex to get on, so waiting while holding it could block the very work waited for.
  long err = Image_wait(image, 1);
  if (err != 0) return err;
  Held held(image);
  Image_Imdec *inst = held.get();
  if (inst == nullptr) return Image_Err_NoInstance;
  EStream *made = nullptr;
  if (stream != nullptr) {
    // The ways to a stream are tried in order: another reader on an existing tee, a fresh stream
    // from a local source, splitting the open stream, and reading the file again. If none applies,
    // err stays 0 and the caller gets a null stream with success.
    if (inst->tee != nullptr) {
      err = EStream_createEStreamFromTee(inst->tee, &made);
    } else if (inst->source != nullptr && inst->source->local && inst->source->getEStream != nullptr) {
      err = inst->source->getEStream(inst->context, inst->source, &made);
    } else if (inst->stream != nullptr && inst->state == Image_State_Ready && (inst->flags & Image_Flag_Async) == 0) {
      // The open stream becomes re-readable: the instance reads one copy and the caller another.
      Image_DecoderOps *ops = Image_Internal_getDecoder(inst);
      // The decoder's stream state is closed first, since the instance is about to read from a
      // different EStream than the one that state was built on.
      if (ops != nullptr && ops->streamClose != nullptr)
        ops->streamClose(inst->context, inst->decoderInstanceData, inst->stream);
      EStream *open = inst->stream;
      inst->stream = nullptr;
      err = EStream_createTee(inst->context, open, 1, &inst->tee);
      if (err == 0) err = EStream_createEStreamFromTee(inst->tee, &inst->stream);
      if (err == 0) err = EStream_createEStreamFromTee(inst->tee, &made);
    } else if (inst->stream == nullptr && inst->state == Image_State_Ready) {
      // A file handed over at creation is closed after its decode: its bytes are read again from the file.
      err = Image_Internal_reopenFileSource(inst->context, inst->source, &made);
    }
  }
  // Filled in even when making the stream failed, whereas *stream keeps the null it was given at
  // the start.
  if (hasEvent != nullptr) *hasEvent = inst->event != nullptr;
  if (format != nullptr) *format = Image_Internal_getFormat(inst);
  if (err != 0) {
    EStream_destroy(made);
    return err;
  }
  if (stream != nullptr) *stream = made;
  return 0;
}

long Image_getInfoFromUrl(WenaxContext *ctx, const Url *url, uint32_t *width, uint32_t *height, int *found) {
  *width = *height = 0;
  *found = 0;
  File *file = nullptr;
  uint32_t granted = 0;
  long err = File_open(url, File_Flag_Read, &file, &granted, ctx);
  if (err != 0) return err;
  int32_t score = 0, type = 0;
  err = Image_recogniseFile(ctx, file, &score, &type);
  // Only a full score of 100 is accepted. A lower score without an error returns 0 with *found at
  // 0, so callers must test found and not the return value alone.
  if (err != 0 || score != 100) {
    File_close(file);
    return err;
  }
  Image *image = nullptr;
  err = Image_createFromFile(ctx, file, nullptr, nullptr, 0, 0, Image_Flag_Synchronous | Image_Flag_Recognise, &image);
  if (err != 0) return err;
  {
    Held held(image);
    Image_Imdec *inst = held.get();
    if (inst != nullptr) {
      // With a synchronous image the dimensions are found here, in the calling thread. The block
      // around it ends before Image_destroy, so the mutex is given back while the instance still
      // exists.
      err = findDimensions(inst);
      if (err == 0) {
        auto w = static_cast<uint32_t>(image::shownWidth(inst, inst->displayWidth));
        auto h = static_cast<uint32_t>(inst->displayHeight);
        // A zero side counts as not found, and the outputs keep their zeros. Because the width is
        // the shown one, a half-width image 1 pixel wide gives 0 here and is not found either.
        if (w != 0 && h != 0) {
          *width = w;
          *height = h;
          *found = 1;
        }
      }
    }
  }
  Image_destroy(image);
  return err;
}

// ---- Callbacks and notifiers ----

long Image_setCallBackFunctions(Image *image, Image_ChangedFn changed, Image_ResizedFn resized, void *userData) {
  if (image == nullptr) return 0;
  ImageSubsystem *s = image::subsystemOf(image->context);
  // The argument 1 leaves the subsystem mutex locked on return, with or without an instance, which
  // is why it is unlocked below.
  Image_Imdec *inst = Image_Handle_getImdec(image, 1);
  const bool noWorkers = s != nullptr && (s->flags & Image_Start_NoWorkers) != 0;
  const bool listLock = inst != nullptr && !noWorkers;
  // The list mutex is taken before the subsystem mutex is released, so there is no gap in which
  // the instance could be taken off this handle. With NoWorkers neither the list mutex nor the
  // instance mutex is taken.
  if (listLock) image::lock(&inst->listMutex);
  if (s != nullptr) image::unlock(&s->mutex);
  image->changed = changed;
  image->resized = resized;
  image->userData = userData;
  // The new callbacks are called at once with the present natural size, so a change that came
  // before the registration is not missed; Image_wait depends on this. They run under the list
  // mutex when workers exist, so they must not call anything that takes it. A synchronous instance
  // gets no such call unless the subsystem runs without workers.
  if (inst != nullptr && ((inst->flags & Image_Flag_Synchronous) == 0 || noWorkers)) {
    // A decoding thread changes the decoder flags under the instance mutex alone: they are read under it,
    // and the callbacks run once it is given back, as they may ask for the image's information.
    int32_t w, h, resolution;
    {
      image::MaybeLock held(&inst->mutex, listLock);
      w = image::shownWidth(inst, static_cast<int32_t>(inst->naturalWidth));
      h = static_cast<int32_t>(inst->naturalHeight);
      resolution = static_cast<int32_t>(inst->resolution);
    }
    if (resized != nullptr) resized(userData, w, h, resolution);
    if (changed != nullptr) changed(userData, 0, 0, w, h);
  }
  if (listLock) image::unlock(&inst->listMutex);
  return 0;
}

void Image_Internal_callResizeFn(Image *image, int32_t width, int32_t height, int32_t resolution) {
  if (image->resized != nullptr) image->resized(image->userData, width, height, resolution);
}

void Image_Internal_callChangedFn(Image *image, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (image->changed != nullptr) image->changed(image->userData, x, y, width, height);
}

// Walks the handle chain without locking it, so the caller has to keep the chain from changing.
// The width is halved here if needed and must be passed unhalved.
void Image_Internal_callResizeCallbacks(Image_Imdec *inst, int32_t width, int32_t height, int32_t resolution) {
  int32_t w = image::shownWidth(inst, width);
  for (Image *h = inst->handles; h != nullptr; h = h->next) Image_Internal_callResizeFn(h, w, height, resolution);
}

void Image_Internal_callChangedCallbacks(Image_Imdec *inst, int32_t x, int32_t y, int32_t width, int32_t height) {
  // For half-width images the horizontal extent of the change is replaced by the whole shown
  // width: with a natural width of 640, x 400 and width 50 become x 0 and width 320. The rows pass
  // through unchanged.
  if ((inst->decoderFlags & Image_DecoderFlag_HalfWidth) != 0) {
    x = 0;
    width = static_cast<int32_t>(inst->naturalWidth / 2);
  }
  Image_Internal_callChangedCallbacksAsGiven(inst, x, y, width, height);
}

void Image_Internal_callChangedCallbacksAsGiven(Image_Imdec *inst, int32_t x, int32_t y, int32_t width,
                                                int32_t height) {
  for (Image *h = inst->handles; h != nullptr; h = h->next) Image_Internal_callChangedFn(h, x, y, width, height);
}

void Image_Internal_imageUpdated(Image_Imdec *inst) {
  // The list mutex covers both the counter and the walk, so no handle is linked or unlinked while
  // its callback runs. The callbacks must not take this mutex themselves.
  image::lock(&inst->listMutex);
  ++inst->changeCounter;
  int32_t w = (inst->decoderFlags & Image_DecoderFlag_HalfWidth) != 0 ? static_cast<int32_t>(inst->naturalWidth / 2)
                                                                      : inst->displayWidth;
  for (Image *h = inst->handles; h != nullptr; h = h->next) Image_Internal_callChangedFn(h, 0, 0, w, inst->displayHeight);
  image::unlock(&inst->listMutex);
}

void Image_Internal_imageUpdatedBox(Image_Imdec *inst, const BoundingBox *box) {
  image::lock(&inst->listMutex);
  ++inst->changeCounter;
  // The box's second corner is exclusive: x0 100, x1 140, y0 20, y1 50 is reported as x 100, y 20,
  // width 40, height 30. Half-width images report the full shown width instead.
  int32_t x = box->x0, w = box->x1 - box->x0;
  if ((inst->decoderFlags & Image_DecoderFlag_HalfWidth) != 0) {
    x = 0;
    w = static_cast<int32_t>(inst->naturalWidth / 2);
  }
  for (Image *h = inst->handles; h != nullptr; h = h->next)
    Image_Internal_callChangedFn(h, x, box->y0, w, box->y1 - box->y0);
  image::unlock(&inst->listMutex);
}

// ---- Waiting ----

namespace {

// Lives on the stack of Image_wait and is the userData of the second handle's callbacks. Bit 0 of
// mode stands for waiting on the dimensions; the semaphore is signalled once mode is 0.
struct Waiter {
  Image *second;
  Pal_Semaphore semaphore;
  uint32_t mode;
};

// Clears bit 0 on an error or once the dimensions are known; signals when nothing is left to wait for.
void recheck(Waiter *w) {
  if ((w->mode & 1) != 0) {
    // Runs inside a callback, with the list mutex possibly held by the notifier. Image_getInfo
    // takes the instance mutex and not the list mutex, so asking from here does not block on it.
    Image_Info info{};
    long err = Image_getInfo(w->second, &info, nullptr, nullptr);
    if (err != 0 || info.dimensionsKnown != 0) w->mode &= ~1u;
  }
  if (w->mode == 0) Pal_Thread_semaphoreSignal(&w->semaphore);
}

void waitChanged(void *data, int32_t, int32_t, int32_t, int32_t) { recheck(static_cast<Waiter *>(data)); }
void waitResized(void *data, int32_t, int32_t, int32_t) { recheck(static_cast<Waiter *>(data)); }

}  // namespace

long Image_wait(Image *image, uint32_t mode) {
  if (image == nullptr) return 0;
  Waiter w{};
  w.mode = mode;
  long err = Pal_Thread_semaphoreInit(image->context, &w.semaphore, 0, 1);
  if (err != 0) return err;
  // The wait uses a second handle on the same instance, as a handle has room for one pair of
  // callbacks and the caller's own must stay in place.
  err = Image_createFromImage(image, &w.second);
  if (err != 0) {
    Pal_Thread_semaphoreDestroy(&w.semaphore);
    // An image without an instance has nothing to wait for, so this counts as success.
    return err == Image_Err_NoInstance ? 0 : err;
  }
  if ((w.mode & 1) != 0) {
    Image_Info info{};
    long e = Image_getInfo(w.second, &info, nullptr, nullptr);
    if (e != 0 || info.dimensionsKnown != 0) w.mode &= ~1u;
  }
  // When nothing is left to wait for, the semaphore is signalled in advance and the wait below
  // returns at once. Otherwise registering the callbacks rechecks the state, which closes the gap
  // between the test above and the registration.
  if (w.mode == 0) Pal_Thread_semaphoreSignal(&w.semaphore);
  else Image_setCallBackFunctions(w.second, waitChanged, waitResized, &w);
  err = Pal_Thread_semaphoreWaitInterruptible(&w.semaphore);
  // The second handle goes before the semaphore: its callbacks point at w, and one arriving later
  // would signal a destroyed semaphore.
  Image_destroy(w.second);
  Pal_Thread_semaphoreDestroy(&w.semaphore);
  return err;
}

// ---- Stopping and halting ----

void Image_halt(Image *image) {
  if (image == nullptr || !image->hasMutex) return;
  ImageSubsystem *s = image::subsystemOf(image->context);
  Image_Imdec *inst = Image_Handle_getImdec(image, 1);
  if (inst == nullptr) {
    if (s != nullptr) image::unlock(&s->mutex);
    return;
  }
  // Locks are taken in the order subsystem, handle list, instance, here as in imageStop. Keeping
  // to one order is what prevents two threads from blocking each other.
  image::lock(&inst->listMutex);
  Image *previous = nullptr;
  for (Image *h = inst->handles; h != nullptr; previous = h, h = h->next) {
    if (h != image) continue;
    if (previous != nullptr) previous->next = h->next;
    else inst->handles = h->next;
    // When the last handle is removed the tail moves to its predecessor, or to null if it was the
    // only one, so that head and tail agree.
    if (inst->handlesTail == h) inst->handlesTail = previous;
    h->next = nullptr;
    break;
  }
  // Nothing is changed under this lock; taking it waits until another thread that is using the
  // instance lets go. If the lock is refused there is nothing to unlock.
  if (Pal_Thread_doMutexLock(&inst->mutex) == 0) image::unlock(&inst->mutex);
  image::unlock(&inst->listMutex);
  Image_Handle_setImdec(image, nullptr);
  // The subsystem mutex is still held at this call and is not unlocked in this function
  // afterwards; giving it back is left to Image_Imdec_destroy, as it is at the end of imageStop.
  Image_Imdec_destroy(image->context, inst);
}

namespace {

// A replacement instance for one handle, holding copies of what the old instance shows now.
long makeReplacement(WenaxContext *ctx, Image_Imdec *old, Image_Imdec **out) {
  *out = nullptr;
  ImageSubsystem *s = image::subsystemOf(ctx);
  auto *r = static_cast<Image_Imdec *>(Pal_Mem_calloc(1, sizeof(Image_Imdec)));
  if (r == nullptr) return Image_Err_NoMemory;
  r->id = s->nextId++;
  r->context = ctx;
  r->sizeGiven = old->sizeGiven;
  r->priority = old->priority;
  r->decoderReportedSize = old->decoderReportedSize;
  r->naturalWidth = old->naturalWidth;
  r->naturalHeight = old->naturalHeight;
  r->displayWidth = old->displayWidth;
  r->displayHeight = old->displayHeight;
  r->resolution = old->resolution;
  r->sizeHint = old->sizeHint;
  r->lastError = old->lastError;
  // Marked as known so that findDimensions returns early and does not ask a decoder, which this
  // copy lacks.
  r->dimensionsKnown = 1;
  r->frameUpdateNotified = 1;
  r->flags = Image_Flag_Synchronous | Image_Flag_NotCached | Image_Flag_Subsample;
  r->kind = Image_Kind_Still;
  r->workerIndex = -1;
  r->failureKind = Image_Failure_None;
  r->decoderIndex = -1;
  r->decoderFlags = old->decoderFlags | Image_DecoderFlag_StoppedCopy | Image_DecoderFlag_AnimUpdate;
  Image_BitmapsList_setup(&r->bitmaps);
  // A queued instance has not been decoded, so there is nothing to copy: the replacement is a
  // failed image with no alpha.
  if (old->state == Image_State_Queued || old->state == Image_State_QueuedRemote) {
    r->state = Image_State_Failed;
    r->decoderFlags &= ~Image_DecoderFlag_MayHaveAlpha;
  } else {
    Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
    // An animation lends its bitmaps through the claim hook and gets them back after copying, even
    // if the copy failed. A still image shows the bitmaps being decoded, perhaps partly filled;
    // with no decoding entry both stay null and the replacement ends up failed.
    if (old->kind == Image_Kind_Animation && image::hooks().animClaim != nullptr) {
      image::hooks().animClaim(old, &colour, &alpha);
    } else if (old->decoding != nullptr) {
      colour = old->decoding->colour;
      alpha = old->decoding->alpha;
    }
    Wasp_Bitmap *colourCopy = nullptr, *alphaCopy = nullptr;
    long err = Wasp_Bitmap_copy(colour, &colourCopy);
    if (err == 0) err = Wasp_Bitmap_copy(alpha, &alphaCopy);
    if (old->kind == Image_Kind_Animation && image::hooks().animRelease != nullptr && colour != nullptr)
      image::hooks().animRelease(old, colour);
    if (err != 0) {
      Wasp_Bitmap_destroy(colourCopy);
      Wasp_Bitmap_destroy(alphaCopy);
      Pal_Mem_free(r);
      return err;
    }
    r->state = Image_State_Ready;
    if (colourCopy == nullptr && alphaCopy == nullptr) {
      r->state = Image_State_Failed;
      r->decoderFlags &= ~Image_DecoderFlag_MayHaveAlpha;
    } else {
      Image_Bitmaps *entry = Image_BitmapsList_find(ctx, &r->bitmaps, Image_Key_Basic, 1);
      if (entry == nullptr) {
        Wasp_Bitmap_destroy(colourCopy);
        Wasp_Bitmap_destroy(alphaCopy);
        Pal_Mem_free(r);
        return Image_Err_NoMemory;
      }
      // From here the copies belong to the list entry, so the error path further down closes the
      // bitmap list instead of destroying them one by one.
      Image_Bitmaps_setBitmaps(entry, colourCopy, alphaCopy);
      Image_Bitmaps_lose(ctx, entry, 0);
      // Alpha without colour still counts as failed, although the entry keeps the alpha copy.
      if (colourCopy == nullptr) r->state = Image_State_Failed;
      if (alphaCopy == nullptr) r->decoderFlags &= ~Image_DecoderFlag_MayHaveAlpha;
    }
  }
  // The copy shows what it holds and never decodes; its final state is the state it is in.
  r->finalState = r->state;
  long err = Pal_Thread_mutexInit(ctx, &r->listMutex);
  if (err == 0) {
    // Each object is recorded right after it is made, so the cleanup destroys just those that
    // exist. If making the semaphore fails, both mutexes are destroyed; if the first mutex fails,
    // neither is.
    r->mutexesMade |= image::kMadeListMutex;
    err = Pal_Thread_mutexInit(ctx, &r->mutex);
  }
  if (err == 0) {
    r->mutexesMade |= image::kMadeMutex;
    err = Pal_Thread_semaphoreInit(ctx, &r->done, 0, 1);
  }
  if (err != 0) {
    Image_BitmapsList_closedown(ctx, &r->bitmaps);
    if (r->mutexesMade & image::kMadeListMutex) Pal_Thread_doMutexDestroy(&r->listMutex);
    if (r->mutexesMade & image::kMadeMutex) Pal_Thread_doMutexDestroy(&r->mutex);
    Pal_Mem_free(r);
    return err;
  }
  r->mutexesMade |= image::kMadeDone;
  *out = r;
  return 0;
}

// Entered with the subsystem mutex locked; releases it.
long imageStop(Image *image, bool pendingOnly) {
  WenaxContext *ctx = image->context;
  ImageSubsystem *s = image::subsystemOf(ctx);
  Image_Imdec *old = Image_Handle_getImdec(image, 0);
  if (old == nullptr) {
    image::unlock(&s->mutex);
    return 0;
  }
  image::lock(&old->listMutex);
  image::lock(&old->mutex);
  auto releaseAll = [&]() {
    image::unlock(&old->mutex);
    image::unlock(&old->listMutex);
    image::unlock(&s->mutex);
  };
  const uint32_t state = old->state;
  const bool animation = old->kind == Image_Kind_Animation;
  // A detached animation keeps its instance and is asked to stop instead, whatever pendingOnly
  // says. The control is stopped after both instance mutexes are given back but while the
  // subsystem mutex is still held.
  if (animation && state == Image_State_Detached) {
    old->stopRequested = 1;
    image::unlock(&old->mutex);
    image::unlock(&old->listMutex);
    if (old->anim.control != nullptr) PluginControl_stop(old->anim.control);
    image::unlock(&s->mutex);
    return 0;
  }
  // Queued work is detached in both modes. With pendingOnly false the same goes for work under way
  // and for animations with frames to come. A ready still image meets none of the conditions, so
  // its handle stays where it is and 0 is returned.
  bool detach = state == Image_State_Queued || state == Image_State_QueuedRemote;
  if (!detach && !pendingOnly) {
    const bool pending = animation && pendingFrames(old);
    detach = state == Image_State_Decoding || state == Image_State_Detached ||
             (state == Image_State_WorkerFinished &&
              ((old->decoderFlags & Image_DecoderFlag_Detached) != 0 || pending)) ||
             (state == Image_State_Ready && pending);
  }
  if (!detach) {
    releaseAll();
    return 0;
  }
  Image_Imdec *r = nullptr;
  // Made before the handle is unlinked, so a failure can release the locks and leave the image as
  // it was.
  long err = makeReplacement(ctx, old, &r);
  if (err != 0) {
    releaseAll();
    return err;
  }
  image::listAppend(s, r);
  image::unlock(&old->mutex);
  // Still under the old handle-list mutex.
  Image *previous = nullptr;
  for (Image *h = old->handles; h != nullptr; previous = h, h = h->next) {
    if (h != image) continue;
    if (previous != nullptr) previous->next = h->next;
    else old->handles = h->next;
    if (old->handlesTail == h) old->handlesTail = previous;
    h->next = nullptr;
    break;
  }
  // Read before the old instance is given up. It decides below whether the holder still has to be
  // told a size.
  const bool knewDimensions = old->dimensionsKnown != 0;
  image::unlock(&old->listMutex);
  r->handles = r->handlesTail = image;
  Image_Handle_setImdec(image, r);
  image::lock(&r->listMutex);
  int32_t w = image::shownWidth(r, r->displayWidth);
  // The resized callback is called only if the old instance did not know its dimensions. The
  // changed callback follows in either case, because the pixels now come from the replacement.
  // Both run with the subsystem mutex held.
  if (!knewDimensions) Image_Internal_callResizeFn(image, w, r->displayHeight, static_cast<int32_t>(r->resolution));
  Image_Internal_callChangedFn(image, 0, 0, w, r->displayHeight);
  image::unlock(&r->listMutex);
  Image_Imdec_destroy(ctx, old);
  return 0;
}

}  // namespace

long Image_stop(Image *image) {
  if (image == nullptr) return 0;
  // Called for its side effect: it leaves the subsystem mutex locked, as imageStop requires. The
  // instance is looked up again there, so the result is not used.
  Image_Handle_getImdec(image, 1);
  return imageStop(image, false);
}

long Image_stopPending(Image *image) {
  if (image == nullptr) return 0;
  Image_Handle_getImdec(image, 1);
  return imageStop(image, true);
}

long Image_createFromImage(Image *image, Image **out) {
  *out = nullptr;
  if (image == nullptr) return Image_Err_BadArgument;
  ImageSubsystem *s = image::subsystemOf(image->context);
  // The subsystem mutex stays locked from this lookup until the new handle is linked, so the
  // instance cannot lose its last handle in between. The new handle shares the instance and takes
  // over the display resolution, but not the callbacks.
  Image_Imdec *inst = Image_Handle_getImdec(image, 1);
  if (inst == nullptr) {
    if (s != nullptr) image::unlock(&s->mutex);
    return Image_Err_NoInstance;
  }
  Image *made = nullptr;
  long err = Image_Handle_create(image->context, &made, image->displayResolution, image->hasMutex != 0);
  if (err == 0) Image_Imdec_newHandle(inst, made);
  if (s != nullptr) image::unlock(&s->mutex);
  if (err == 0) *out = made;
  return err;
}
