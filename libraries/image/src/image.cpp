// Image handles and shared decoder instances: the URL and file sources, creating and sharing, and
// destroying with the last handle.
#include "image/image.h"

#include "fs/estream.h"
#include "fs/file.h"
#include "image/claim.h"
#include "image/decoder.h"
#include "image/errors.h"
#include "image_internal.h"
#include "pal/mem.h"
#include "pal/plugincontrol.h"
#include "pal/veneers.h"
#include "url/url.h"
#include "wasp/bitmap.h"

namespace {

// Access flags of the encoded file's open: reading with random access.
constexpr uint32_t kOpenFlags = File_Flag_Read | File_Flag_RandomAccess;

// Gives the file away once. On success the source forgets it, so a second call returns
// Image_Err_BadState, unlike a URL source, which can open its file again.
long fileGetEStream(WenaxContext *, ImageSource *src, EStream **stream) {
  *stream = nullptr;
  // An error already recorded in the source is reported instead of touching the file.
  if (src->error != 0) return static_cast<long>(src->error);
  if (src->file == nullptr) return Image_Err_BadState;
  long err = EStream_createFromFs(src->file, stream, 1, 1);
  // The stream owns the file only after success. On failure the source keeps it, and its destroy
  // slot closes it.
  if (err == 0) src->file = nullptr;
  return err;
}

// Zeroed memory matters: slots left null mean that the source lacks that ability, and callers test
// prepare, isRemote, cacheable and destroy before using them.
ImageSource *newSource() { return static_cast<ImageSource *>(Pal_Mem_calloc(1, sizeof(ImageSource))); }

// Used for URL and file sources alike. Having the same cacheCompare slot lets a file source that
// carries a URL share an instance with a URL source.
void fillUrlSlots(ImageSource *src) {
  src->cacheable = ImageSourceUrl_cacheable;
  src->cacheCompare = ImageSourceUrl_cacheCompare;
  src->destroy = ImageSourceUrl_destroy;
}

// Accepts null, because an image can be created without a source.
void destroySource(WenaxContext *ctx, ImageSource *src) {
  if (src != nullptr && src->destroy != nullptr) src->destroy(ctx, src);
}

// A source without a compare function is never shared. One without a cacheable function is taken
// to be shareable.
bool shareable(WenaxContext *ctx, ImageSource *src) {
  return src->cacheCompare != nullptr && (src->cacheable == nullptr || src->cacheable(ctx, src) != 0);
}

// The first instance that the new source may share, or null.
Image_Imdec *findShared(WenaxContext *ctx, ImageSubsystem *s, ImageSource *src, uint32_t subimage,
                        Image_EventFn eventFn, void *eventData, uint32_t mask, uint32_t wanted) {
  for (Image_Imdec *inst = s->head; inst != nullptr; inst = inst->next) {
    ImageSource *other = inst->source;
    // Equal compare functions mean that both sources are of a kind the function understands.
    // Another subimage of the same file is a different picture.
    if (other == nullptr || inst->subimage != subimage || other->cacheCompare != src->cacheCompare) continue;
    // An instance has room for a single event function and its data, so a request with a different
    // listener needs its own instance.
    if (inst->event != eventFn || inst->eventData != eventData) continue;
    if ((inst->flags & mask) != wanted) continue;
    // The URL comparison comes last, after the plain field tests have ruled out most candidates
    // cheaply.
    if (src->cacheCompare(ctx, src, other) != 0) return inst;
  }
  return nullptr;
}

// Destroys only what mutexesMade records, so it works for an instance whose creation stopped
// halfway. Clearing the bits makes a second call do nothing.
void releaseSynchronisation(Image_Imdec *inst) {
  if (inst->mutexesMade & image::kMadeDone) Pal_Thread_semaphoreDestroy(&inst->done);
  if (inst->mutexesMade & image::kMadeListMutex) Pal_Thread_doMutexDestroy(&inst->listMutex);
  if (inst->mutexesMade & image::kMadeMutex) Pal_Thread_doMutexDestroy(&inst->mutex);
  inst->mutexesMade = 0;
}

}  // namespace

// ---- The instance list ----

namespace image {

// prevNext holds the address of the pointer that leads to the instance: s->head for the first one,
// the neighbour's next for the others. It must take s->tail before tail moves on to this
// instance's own next field.
void listAppend(ImageSubsystem *s, Image_Imdec *inst) {
  inst->next = nullptr;
  inst->prevNext = s->tail;
  *s->tail = inst;
  s->tail = &inst->next;
}

void listPrepend(ImageSubsystem *s, Image_Imdec *inst) {
  inst->next = s->head;
  inst->prevNext = &s->head;
  // The old first instance must now be reached through the new one. In an empty list there is
  // none, and the tail moves instead.
  if (s->head != nullptr) s->head->prevNext = &inst->next;
  else s->tail = &inst->next;
  s->head = inst;
}

void listUnlink(ImageSubsystem *s, Image_Imdec *inst) {
  // A null prevNext marks an instance that is not in the list, so unlinking twice does no harm.
  if (inst->prevNext == nullptr) return;
  *inst->prevNext = inst->next;
  // The last instance has no successor to correct, so the tail steps back. Removing the only
  // instance sets s->head to null and the tail to &s->head, ready for the next append.
  if (inst->next != nullptr) inst->next->prevNext = inst->prevNext;
  else s->tail = inst->prevNext;
  inst->next = nullptr;
  inst->prevNext = nullptr;
}

// Compares addresses and never reads through inst, so it can be asked about a pointer whose
// instance is already gone.
bool listContains(const ImageSubsystem *s, const Image_Imdec *inst) {
  for (const Image_Imdec *i = s->head; i != nullptr; i = i->next)
    if (i == inst) return true;
  return false;
}

}  // namespace image

// ---- Sources ----

int ImageSourceUrl_cacheable(WenaxContext *, ImageSource *src) {
  // A file source whose file had no URL fails here, as there is nothing to compare it by.
  return src->cacheCompare == ImageSourceUrl_cacheCompare && src->url != nullptr;
}

int ImageSourceUrl_cacheCompare(WenaxContext *, ImageSource *src, ImageSource *other) {
  // The check on both slots makes sure that both sources use their url field in the same way
  // before it is read.
  if (src->cacheCompare != ImageSourceUrl_cacheCompare || other->cacheCompare != ImageSourceUrl_cacheCompare)
    return 0;
  if (src->url == nullptr || other->url == nullptr) return 0;
  return Url_cmpEquivalent(src->url, other->url);
}

// Without a URL the answer is no, which puts the image in the ordinary queue.
int ImageSourceUrl_isRemote(WenaxContext *ctx, ImageSource *src, uint32_t) {
  return src->url != nullptr && File_isRemoteUrl(ctx, src->url);
}

// Opens the file on demand and wraps it in a stream. After success the source no longer holds the
// file, so a later call opens the URL again.
long ImageSourceUrl_getEStream(WenaxContext *ctx, ImageSource *src, EStream **stream) {
  *stream = nullptr;
  if (src->error != 0) return static_cast<long>(src->error);
  // A file left over from a call whose stream could not be made is used again instead of being
  // opened twice.
  if (src->file == nullptr) {
    uint32_t granted = 0;
    long err = File_openCached(src->url, kOpenFlags, &src->file, &granted, ctx,
                               reinterpret_cast<void *>(src->progressFn), src->progressArg, kOpenFlags);
    if (err != 0) return err;
  }
  long err = EStream_createFromFs(src->file, stream, 1, 1);
  // Ownership passes to the stream. If this pointer stayed, ImageSourceUrl_destroy would close the
  // file a second time.
  if (err == 0) src->file = nullptr;
  return err;
}

// Also destroys file sources. The file is closed here only if no stream took it over.
void ImageSourceUrl_destroy(WenaxContext *, ImageSource *src) {
  if (src == nullptr) return;
  if (src->file != nullptr) File_close(src->file);
  Url_destroy(src->url);
  Pal_Mem_free(src);
}

long ImageSourceUrl_create(WenaxContext *ctx, const Url *url, Image_ProgressFn progressFn, uint32_t progressArg,
                           ImageSource **out) {
  *out = nullptr;
  // An empty URL is not an error: the result is success with a null source, and Image_Imdec_create
  // turns that into an instance in the failed state.
  if (Url_getSegmentsPresent(url) == 0) return 0;
  ImageSource *src = newSource();
  if (src == nullptr) return Image_Err_NoMemory;
  src->url = Url_copy(url);
  if (src->url == nullptr) {
    // The slots are not filled in yet and there is no URL or file, so freeing the memory is
    // enough.
    Pal_Mem_free(src);
    return Image_Err_NoMemory;
  }
  ImageSubsystem *s = image::subsystemOf(ctx);
  // The size header is sent only when both dimensions are set; a zero in either leaves the URL as
  // it is.
  if (s != nullptr && s->proxyWidth != 0 && s->proxyHeight != 0) {
    // The fixed text takes 26 characters and two ints at most 11 each, so 49 bytes with the
    // terminator are the most that is needed.
    char header[80];
    Pal_snprintf(header, sizeof header, "X-Vorlix-Params: fw:%d,fh:%d\r\n", static_cast<int>(s->proxyWidth),
                 static_cast<int>(s->proxyHeight));
    long err = Url_addHeaders(src->url, header);
    if (err != 0) {
      ImageSourceUrl_destroy(ctx, src);
      return err;
    }
  }
  fillUrlSlots(src);
  src->isRemote = ImageSourceUrl_isRemote;
  src->getEStream = ImageSourceUrl_getEStream;
  src->local = !File_isRemoteUrl(ctx, src->url) && !File_isMcfUrl(ctx, src->url);
  src->progressFn = progressFn;
  src->progressArg = progressArg;
  *out = src;
  return 0;
}

// ---- Creating ----

long Image_create(WenaxContext *ctx, const Url *url, Image_ProgressFn progressFn, uint32_t progressArg,
                  Image_EventFn eventFn, void *eventData, int32_t width, int32_t height, uint32_t flags, Image **out) {
  *out = nullptr;
  ImageSource *src = nullptr;
  long err = ImageSourceUrl_create(ctx, url, progressFn, progressArg, &src);
  if (err != 0) {
    // The listener hears of the failure as well as the caller, with the same arguments that a
    // failing Image_Imdec_create uses.
    if (eventFn != nullptr && eventData != nullptr) eventFn(eventData, 0, nullptr, nullptr);
    return err;
  }
  // The source belongs to Image_Internal_create from here, whether that succeeds or not. The 0 and
  // 1 are the subimage and the priority.
  return Image_Internal_create(ctx, src, progressFn, progressArg, eventFn, eventData, width, height, flags, 0, 1,
                               out);
}

long Image_createWithThreadPriority(WenaxContext *ctx, const Url *url, Image_EventFn eventFn, void *eventData,
                                   int32_t width, int32_t height, uint32_t flags, int32_t priority, Image **out) {
  *out = nullptr;
  ImageSource *src = nullptr;
  long err = ImageSourceUrl_create(ctx, url, nullptr, 0, &src);
  if (err != 0) {
    if (eventFn != nullptr && eventData != nullptr) eventFn(eventData, 0, nullptr, nullptr);
    return err;
  }
  // The added flag keeps this request from sharing an instance made without it, so a given
  // priority is not lost to an ordinary instance.
  return Image_Internal_create(ctx, src, nullptr, 0, eventFn, eventData, width, height,
                               flags | Image_Flag_ThreadPriority, 0, priority, out);
}

// Takes over the file in every outcome. It is closed at once on an early failure, and otherwise
// passes to the source and from there to the stream or the source's destroy slot.
long Image_createSubimageFromFile(WenaxContext *ctx, File *file, Image_EventFn eventFn, void *eventData,
                                  int32_t width, int32_t height, uint32_t flags, uint32_t subimage, Image **out) {
  *out = nullptr;
  // Closes the file itself, so it may only be used while the file has not yet been stored in a
  // source.
  auto fail = [&](long err) {
    if (file != nullptr) File_close(file);
    if (eventFn != nullptr && eventData != nullptr) eventFn(eventData, 0, nullptr, nullptr);
    return err;
  };
  if (file == nullptr) return fail(Image_Err_BadArgument);
  ImageSource *src = newSource();
  if (src == nullptr) return fail(Image_Err_NoMemory);
  const Url *url = nullptr;
  // The URL is optional. Without one the picture still decodes, but it cannot be shared or
  // reopened.
  if (File_getUrl(file, &url) == 0 && url != nullptr) {
    src->url = Url_copy(url);
    if (src->url == nullptr) {
      // Only the memory is freed, because src->file is not set yet and the fail call closes the
      // file.
      Pal_Mem_free(src);
      return fail(Image_Err_NoMemory);
    }
  }
  fillUrlSlots(src);
  // isRemote stays null, so an image from an open file is never put in the remote queue, even if
  // its URL is remote.
  src->getEStream = fileGetEStream;
  src->local = 0;
  src->file = file;
  return Image_Internal_create(ctx, src, nullptr, 0, eventFn, eventData, width, height, flags, subimage, 1, out);
}

// Opens a file source's URL again after its file has gone to a stream. Declining counts as
// success, so the caller has to test the stream for null as well as the result.
long Image_Internal_reopenFileSource(WenaxContext *ctx, ImageSource *src, EStream **stream) {
  *stream = nullptr;
  // Only a file source without an error qualifies, and only when its file has already been given
  // away and its URL is present and not remote.
  if (src == nullptr || src->getEStream != fileGetEStream || src->file != nullptr || src->error != 0 ||
      src->url == nullptr || File_isRemoteUrl(ctx, src->url) != 0)
    return 0;
  File *file = nullptr;
  uint32_t granted = 0;
  // A file that cannot be opened again leaves the caller with the decoded picture.
  if (File_open(src->url, File_Flag_Read, &file, &granted, ctx) != 0) return 0;
  return EStream_createFromFs(file, stream, 1, 1);
}

long Image_createFromFile(WenaxContext *ctx, File *file, Image_EventFn eventFn, void *eventData, int32_t width,
                          int32_t height, uint32_t flags, Image **out) {
  return Image_createSubimageFromFile(ctx, file, eventFn, eventData, width, height, flags, 0, out);
}

long Image_Handle_create(WenaxContext *ctx, Image **out, int32_t displayResolution, int withMutex) {
  *out = nullptr;
  auto *image = static_cast<Image *>(Pal_Mem_calloc(1, sizeof(Image)));
  if (image == nullptr) return Image_Err_NoMemory;
  // Handles of synchronous instances are made without a mutex, and MaybeLock then skips the
  // locking.
  if (withMutex) {
    long err = Pal_Thread_mutexInit(ctx, &image->mutex);
    if (err != 0) {
      Pal_Mem_free(image);
      return err;
    }
    // Set only after the mutex exists, since Image_Handle_destroy relies on it to decide whether
    // there is one to destroy.
    image->hasMutex = 1;
  }
  image->displayResolution = displayResolution;
  image->context = ctx;
  *out = image;
  return 0;
}

// Frees the handle alone. It must already be unlinked from its instance, or the instance's list
// would point at freed memory.
void Image_Handle_destroy(Image *image) {
  if (image == nullptr) return;
  if (image->hasMutex) Pal_Thread_doMutexDestroy(&image->mutex);
  Pal_Mem_free(image);
}

// Bit 1 of lockFlags takes the subsystem mutex and bit 2 the instance's mutex, in that order. Both
// are still held on return and are the caller's to release.
Image_Imdec *Image_Handle_getImdec(Image *image, uint32_t lockFlags) {
  if ((lockFlags & 1) != 0) {
    ImageSubsystem *s = image::subsystemOf(image->context);
    if (s != nullptr) image::lock(&s->mutex);
  }
  Image_Imdec *inst;
  {
    image::MaybeLock own(&image->mutex, image->hasMutex != 0);
    inst = image->instance;
  }
  // With no instance there is nothing to lock, but a subsystem mutex taken above stays held even
  // when null is returned.
  if ((lockFlags & 2) != 0 && inst != nullptr) image::lock(&inst->mutex);
  return inst;
}

void Image_Handle_setImdec(Image *image, Image_Imdec *inst) {
  image::MaybeLock own(&image->mutex, image->hasMutex != 0);
  image->instance = inst;
}

// Returns 0 when the handle has no instance.
uint32_t Image_Handle_getId(Image *image) {
  image::MaybeLock own(&image->mutex, image->hasMutex != 0);
  return image->instance != nullptr ? image->instance->id : 0;
}

// Adds the handle at the tail, so the list keeps the order of creation. The handle's own mutex is
// taken only after the list mutex has been released, so the two are never nested here.
void Image_Imdec_newHandle(Image_Imdec *inst, Image *image) {
  image::lock(&inst->listMutex);
  image->next = nullptr;
  if (inst->handlesTail != nullptr) inst->handlesTail->next = image;
  else inst->handles = image;
  inst->handlesTail = image;
  image::unlock(&inst->listMutex);
  Image_Handle_setImdec(image, inst);
}

// Unlinks a handle from its instance's list; the caller holds the handle-list mutex.
static void unlinkHandle(Image_Imdec *inst, Image *image) {
  // The list is linked one way only, so the predecessor is remembered during the walk.
  Image *previous = nullptr;
  for (Image *h = inst->handles; h != nullptr; previous = h, h = h->next) {
    if (h != image) continue;
    if (previous != nullptr) previous->next = h->next;
    else inst->handles = h->next;
    // When the last handle goes, the tail falls back to its predecessor, or to null if it was the
    // only one. A stale tail would make the next Image_Imdec_newHandle write into freed memory.
    if (inst->handlesTail == h) inst->handlesTail = previous;
    h->next = nullptr;
    return;
  }
}

// Builds an instance and puts it in the subsystem's list; Image_Internal_create calls it with the
// subsystem mutex held. It owns the source from the start and destroys it on failure.
long Image_Imdec_create(WenaxContext *ctx, ImageSource *src, Image_ProgressFn progressFn, uint32_t progressArg,
                        Image_EventFn eventFn, void *eventData, int32_t width, int32_t height, uint32_t flags,
                        uint32_t subimage, int32_t priority, Image_Imdec **out) {
  *out = nullptr;
  ImageSubsystem *s = image::subsystemOf(ctx);
  Image_Imdec *inst = nullptr;
  // Undoes whatever exists so far, in whichever step creation stopped: inst may still be null, and
  // mutexesMade tells which synchronisation objects were made. It does not unlink the instance, so
  // it must not be used once that is in the list.
  auto fail = [&](long err) {
    if (inst != nullptr) {
      if (inst->asyncRequest != nullptr && image::hooks().asyncRequestDestroy != nullptr)
        image::hooks().asyncRequestDestroy(inst);
      releaseSynchronisation(inst);
    }
    if (eventFn != nullptr && eventData != nullptr) eventFn(eventData, 0, nullptr, nullptr);
    destroySource(ctx, src);
    Pal_Mem_free(inst);
    return err;
  };
  if (s == nullptr) return fail(Image_Err_BadState);
  bool onDemand = false;
  if (progressFn != nullptr) {
    // The progress function is asked before anything is allocated. Any answer but 0 and 914 ends
    // the creation and becomes the error code.
    long answer = progressFn(ctx, progressArg, 0, 0, 3, nullptr);
    // The document's download limit is reached: the picture is decoded only when someone claims it.
    if (answer == 914) onDemand = true;
    else if (answer != 0) return fail(answer);
  }
  inst = static_cast<Image_Imdec *>(Pal_Mem_calloc(1, sizeof(Image_Imdec)));
  if (inst == nullptr) return fail(Image_Err_NoMemory);
  inst->id = s->nextId++;
  inst->source = src;
  inst->decoderFlags = Image_DecoderFlag_MayHaveAlpha;
  if (src != nullptr && src->prepare != nullptr) {
    long err = src->prepare(ctx, src, progressFn, progressArg);
    if (err != 0) return fail(err);
  }
  inst->context = ctx;
  inst->flags = flags;
  // A zero dimension takes the subsystem's default. With width 200, height 0 and a default height
  // of 150 the image starts as 200 by 150, and sizeGiven is still set because it looks at the
  // arguments.
  inst->displayWidth = width != 0 ? width : s->defaultWidth;
  inst->naturalWidth = static_cast<uint32_t>(inst->displayWidth);
  inst->displayHeight = height != 0 ? height : s->defaultHeight;
  inst->naturalHeight = static_cast<uint32_t>(inst->displayHeight);
  inst->resolution = 72;
  inst->sizeGiven = width != 0 || height != 0;
  inst->subimage = subimage;
  inst->event = eventFn;
  inst->eventData = eventData;
  inst->kind = Image_Kind_None;
  inst->failureKind = Image_Failure_Unset;
  inst->decoderIndex = -1;
  // A negative index means no worker, so Image_Imdec_destroy does not try to stop one.
  inst->workerIndex = -2;
  inst->priority = priority;
  // No source, as after an empty URL: the instance exists, but in the failed state, so the caller
  // still gets a usable handle.
  if (src == nullptr) {
    inst->state = inst->finalState = Image_State_Failed;
    inst->failureKind = Image_Failure_None;
  } else if (onDemand || (flags & Image_Flag_Synchronous) != 0) {
    // Ready here means that no worker is to be woken, not that a picture has been decoded.
    inst->state = inst->finalState = Image_State_Ready;
  } else {
    inst->state = inst->finalState =
        src->isRemote != nullptr && src->isRemote(ctx, src, subimage) ? Image_State_QueuedRemote : Image_State_Queued;
  }
  long err = Pal_Thread_mutexInit(ctx, &inst->listMutex);
  if (err != 0) return fail(err);
  // Each bit is set directly after its object is made, so a failure in the next step destroys
  // exactly the earlier ones.
  inst->mutexesMade |= image::kMadeListMutex;
  if ((err = Pal_Thread_mutexInit(ctx, &inst->mutex)) != 0) return fail(err);
  inst->mutexesMade |= image::kMadeMutex;
  if ((err = Pal_Thread_semaphoreInit(ctx, &inst->done, 0, 1)) != 0) return fail(err);
  inst->mutexesMade |= image::kMadeDone;
  if ((flags & Image_Flag_Async) != 0 && image::hooks().asyncRequestCreate != nullptr) {
    if ((err = image::hooks().asyncRequestCreate(inst)) != 0) return fail(err);
  }
  // Listed only after the last step that can fail, since fail frees the memory without unlinking
  // it.
  image::listAppend(s, inst);
  Image_BitmapsList_setup(&inst->bitmaps);
  Image_SquimsList_setup(&inst->squims);
  if (inst->state == Image_State_Queued || inst->state == Image_State_QueuedRemote) {
    // While the subsystem is suspended, wake-ups for remote images are counted instead of
    // signalled. Other queued images wake a worker as usual.
    if (s->suspendCount > 0 && inst->state == Image_State_QueuedRemote) ++s->deferredWakeups;
    else Pal_Thread_semaphoreSignal(&s->work);
  }
  *out = inst;
  return 0;
}

// Finds an instance to share or makes one, then gives the caller a handle on it. The source is
// consumed in every outcome: destroyed on failure or when an instance is shared, otherwise kept by
// the new instance.
long Image_Internal_create(WenaxContext *ctx, ImageSource *src, Image_ProgressFn progressFn, uint32_t progressArg,
                           Image_EventFn eventFn, void *eventData, int32_t width, int32_t height, uint32_t flags,
                           uint32_t subimage, int32_t priority, Image **out) {
  *out = nullptr;
  ImageSubsystem *s = image::subsystemOf(ctx);
  if (s == nullptr) {
    destroySource(ctx, src);
    if (eventFn != nullptr && eventData != nullptr) eventFn(eventData, 0, nullptr, nullptr);
    return Image_Err_BadState;
  }
  // Subsampling is the subsystem's decision, not the caller's: one start flag always removes it,
  // otherwise the caller's bits above the low 16 are dropped and the subsystem's setting is put
  // in.
  uint32_t f = (s->flags & Image_Start_NoSubsample) != 0
                   ? flags & ~Image_Flag_Subsample
                   : (flags & 0xFFFF) | ((s->flags & Image_Subsystem_Subsample) != 0 ? Image_Flag_Subsample : 0);
  uint32_t g = f;
  // Without a worker to do the decoding the instance has to be synchronous. f keeps the flags as
  // they were before this, because the prefetch test at the end needs them.
  if ((f & Image_Flag_Async) != 0 || (s->flags & Image_Start_NoWorkers) != 0) g |= Image_Flag_Synchronous;
  // Not-cached is compared one way only: a request without it may share an instance that has it.
  uint32_t mask = f | 0xFEFF;
  // The thread priority flag gets the same one-way treatment: an ordinary request may share an
  // instance that has it.
  if ((f & Image_Flag_ThreadPriority) == 0) mask &= ~Image_Flag_ThreadPriority;

  // Held from the search until the handle is linked. In between the instance may have no handle,
  // and another thread releasing its own share could otherwise destroy it.
  image::lock(&s->mutex);
  Image_Imdec *inst = nullptr;
  bool made = false;
  if (src != nullptr && (f & Image_Flag_NoShare) == 0 && shareable(ctx, src)) {
    inst = findShared(ctx, s, src, subimage, eventFn, eventData, mask, g);
    if (inst != nullptr) {
      // The shared instance already has an equivalent source, so the new one goes, along with any
      // file it holds.
      destroySource(ctx, src);
      src = nullptr;
    }
  }
  if (inst == nullptr) {
    long err = Image_Imdec_create(ctx, src, progressFn, progressArg, eventFn, eventData, width, height, g, subimage,
                                  priority, &inst);
    if (err != 0) {
      image::unlock(&s->mutex);
      return err;
    }
    made = true;
  }
  Image *image = nullptr;
  long err = Image_Handle_create(ctx, &image, 0, (g & Image_Flag_Synchronous) == 0);
  if (err != 0) {
    // No unlock follows, because Image_Imdec_destroy releases the subsystem mutex itself. A new
    // instance has no handles and is destroyed; a shared one still has some and survives.
    Image_Imdec_destroy(ctx, inst);
    return err;
  }
  Image_Imdec_newHandle(inst, image);
  image::unlock(&s->mutex);
  *out = image;

  // A synchronous instance has no worker to decode ahead, so a requested prefetch is done here in
  // the caller's thread. It runs only for a newly made instance, and after the mutex has been
  // released.
  if (made && (g & Image_Flag_Synchronous) != 0 && (f & Image_Flag_Async) == 0 && (f & Image_Flags_Prefetch) != 0) {
    if ((f & Image_Flag_PrefetchInfo) != 0) {
      Image_getInfo(image, nullptr, nullptr, nullptr);
    } else {
      Image_Internal_prefetchClaim(image);
    }
  }
  return 0;
}

// ---- Destroying ----

void Image_destroy(Image *image) {
  if (image == nullptr) return;
  WenaxContext *ctx = image->context;
  ImageSubsystem *s = image::subsystemOf(ctx);
  // Returns with the subsystem mutex held, which both paths below have to release.
  Image_Imdec *inst = Image_Handle_getImdec(image, 1);
  if (inst == nullptr) {
    if (s != nullptr) image::unlock(&s->mutex);
    Image_Handle_destroy(image);
    return;
  }
  image::lock(&inst->listMutex);
  unlinkHandle(inst, image);
  image::unlock(&inst->listMutex);
  Image_Handle_destroy(image);
  // Called for every handle, not just the last one: it checks the list itself, and it releases the
  // subsystem mutex taken above.
  Image_Imdec_destroy(ctx, inst);
}

// Must be entered with the subsystem mutex held and leaves with it released on every path. With
// handles left it does nothing else.
void Image_Imdec_destroy(WenaxContext *ctx, Image_Imdec *inst) {
  ImageSubsystem *s = image::subsystemOf(ctx);
  if (inst->handles != nullptr) {
    image::unlock(&s->mutex);
    return;
  }
  if (inst->asyncRequest != nullptr && image::hooks().asyncRequestDestroy != nullptr)
    image::hooks().asyncRequestDestroy(inst);
  // A barrier against a worker that still holds the instance.
  if (Pal_Thread_doMutexLock(&inst->mutex) == 0) image::unlock(&inst->mutex);
  // Unlinked while the mutex is still held, so findShared cannot hand out an instance that is
  // being taken apart.
  image::listUnlink(s, inst);
  if ((inst->state == Image_State_Decoding || inst->state == Image_State_WorkerFinished) && s->workers != nullptr &&
      inst->workerIndex >= 0 && inst->workerIndex < s->workerCount && s->workers[inst->workerIndex] != nullptr) {
    // The worker is told to stop, and the mutex is released before the wait, so a worker that
    // needs that mutex to finish does not deadlock with this thread.
    Pal_Thread_shutdown(s->workers[inst->workerIndex]);
    image::unlock(&s->mutex);
    Pal_Thread_semaphoreWait(&inst->done);
    // Gives back the count that the wait consumed, so the semaphore is left signalled.
    Pal_Thread_semaphoreSignal(&inst->done);
  } else {
    image::unlock(&s->mutex);
  }
  Image_Internal_removeDetached(inst);
  if (inst->anim.control != nullptr) {
    PluginControl_destroy(inst->anim.control);
    inst->anim.control = nullptr;
  }
  // A decode context kept for later goes before the bitmaps, the file and the source are closed.
  if (inst->keptContext != nullptr) {
    Image_Internal_destroyDecodeData(inst->keptContext);
    inst->keptContext = nullptr;
  }
  {
    image::MaybeLock held(&inst->mutex, true);
    Image_BitmapsList_closedown(ctx, &inst->bitmaps);
    Image_Internal_closeSquims(ctx, inst);
  }
  {
    image::MaybeLock held(&inst->mutex, true);
    // The file is closed before the source it came from is destroyed.
    Image_Internal_closeFile(inst, 1);
    destroySource(ctx, inst->source);
    inst->source = nullptr;
    // The decoder gets its chance to free its instance data before the pointer is cleared. An
    // instance may have no decoder, or one without such a function.
    Image_DecoderOps *ops = Image_Internal_getDecoder(inst);
    if (ops != nullptr && ops->finaliseInstance != nullptr) ops->finaliseInstance(ctx, inst->decoderInstanceData);
    inst->decoderInstanceData = nullptr;
    if (inst->kind == Image_Kind_Animation && image::hooks().animDestroy != nullptr) image::hooks().animDestroy(inst);
  }
  // Comes after the last block that locks the instance's mutex, which this call destroys.
  releaseSynchronisation(inst);
  // The listener's last call, made just before the instance is freed and with the same arguments
  // as a failed creation.
  if (inst->event != nullptr) inst->event(inst->eventData, 0, nullptr, nullptr);
  Pal_Mem_free(inst);
}

void Image_Imdec_releaseBitmaps(WenaxContext *ctx, Image_Imdec *inst, Image_Bitmaps **entries, int count) {
  // A worker may have finished successfully before the state has moved on, and its bitmaps are as
  // good as those of a ready instance.
  bool ready = inst->state == Image_State_Ready ||
               (inst->state == Image_State_WorkerFinished && inst->finalState == Image_State_Ready);
  for (int i = 0; i < count; ++i) {
    Image_Bitmaps *e = entries[i];
    if (e == nullptr) continue;
    // An entry is kept only if the instance may cache, its picture is complete, and the entry is
    // listed and not transient.
    bool keep = (inst->flags & Image_Flag_NotCached) == 0 && ready && (e->flags & Image_Bitmaps_Listed) != 0 &&
                (e->flags & Image_Bitmaps_Transient) == 0;
    Image_Bitmaps_lose(ctx, e, keep ? 1 : 0);
  }
}

void Image_Imdec_releaseSquims(WenaxContext *ctx, Image_Imdec *inst, Image_Squims **entries, int count) {
  // Stricter than for bitmaps: a finished worker's instance does not count until its state is
  // Ready. The entries need no listed flag here.
  const bool ready = inst->state == Image_State_Ready && (inst->flags & Image_Flag_NotCached) == 0;
  for (int i = 0; i < count; ++i) {
    Image_Squims *e = entries[i];
    if (e == nullptr) continue;
    bool keep = ready && (e->flags & Image_Squims_Transient) == 0;
    Image_Squims_lose(ctx, e, keep ? 1 : 0);
  }
}

void Image_Internal_closeSquims(WenaxContext *ctx, Image_Imdec *inst) { Image_SquimsList_closedown(ctx, &inst->squims); }

// Claims the picture in the subsystem's preferred formats and releases it at once, so that the
// decoding happens now. A failed claim is ignored, since a prefetch promises nothing to the
// caller.
void Image_Internal_prefetchClaim(Image *image) {
  ImageSubsystem *s = image::subsystemOf(image->context);
  if (s == nullptr) return;
  Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
  Image_Claim *claim = nullptr;
  if (Image_claim(image, s->preferredFormat, s->alphaFormat, nullptr, nullptr, 0, nullptr, &colour, &alpha, nullptr,
                  &claim) == 0)
    Image_release(nullptr, claim);
}
