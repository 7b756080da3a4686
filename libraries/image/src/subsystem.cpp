// The image subsystem's start-up, settings, hooks and shut-down.
#include "image/subsystem.h"

#include <cstring>

#include "image/anim.h"
#include "image/async.h"
#include "image/cache.h"
#include "image/decoder.h"
#include "image_internal.h"
#include "pal/debug.h"
#include "pal/mem.h"
#include "pal/plugincontrol.h"
#include "pal/shutdown.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"
#include "wasp/bitmap.h"

namespace {

// The asynchronous queue and requests and the animations are part of the framework from the start.
Image_Hooks builtInHooks() {
  // Zeroed first, so a hook that neither fill function sets stays null, which the callers here
  // test for.
  Image_Hooks h{};
  Image_Async_fillHooks(&h);
  Image_Anim_fillHooks(&h);
  return h;
}
Image_Hooks gHooks = builtInHooks();

uint32_t setting(WenaxContext *ctx, const char *key, uint32_t fallback) {
  return Pal_Properties_getInt(ctx, ctx->properties, key, fallback);
}

// Reads the property again instead of using the value passed in. Image_config does not load this
// setting or the two below, so a new setting of this kind needs its own callback.
int32_t callbackProxyWidth(WenaxContext *ctx, void *, const char *, int32_t) {
  if (ImageSubsystem *s = image::subsystemOf(ctx)) s->proxyWidth = setting(ctx, Image_ProxyWidthKey, 0);
  return 0;
}

int32_t callbackProxyHeight(WenaxContext *ctx, void *, const char *, int32_t) {
  if (ImageSubsystem *s = image::subsystemOf(ctx)) s->proxyHeight = setting(ctx, Image_ProxyHeightKey, 0);
  return 0;
}

int32_t callbackUseCacheFullDecodeThresh(WenaxContext *ctx, void *, const char *, int32_t) {
  if (ImageSubsystem *s = image::subsystemOf(ctx))
    s->cachedFullDecodeThreshold =
        static_cast<int32_t>(setting(ctx, Image_CachedFullDecodeKey, Image_DefaultCachedFullDecode));
  return 0;
}

struct SettingCallback {
  const char *key;
  Pal_Properties_CallbackFn fn;
};
// Registration and removal both walk this table, so a new row is enough to cover both.
constexpr SettingCallback kSettingCallbacks[] = {
    {Image_ProxyWidthKey, callbackProxyWidth},
    {Image_ProxyHeightKey, callbackProxyHeight},
    {Image_CachedFullDecodeKey, callbackUseCacheFullDecodeThresh},
};

// Also called when registration stopped part way, so it may name callbacks that were never
// registered.
void unregisterSettings(WenaxContext *ctx) {
  for (const SettingCallback &c : kSettingCallbacks) Pal_Properties_unregisterCallback(ctx, c.key, c.fn, nullptr);
}

// Drops one reference; the last one sets the stop flag and asks every worker to stop.
void dropReference(WenaxContext *ctx) {
  // The count stops at 0, so a second drop, such as Image_finalise after onShutdown, only repeats
  // the stop request. With a count of 2 the first call leaves 1 and the workers run on; the next
  // leaves 0 and stops them.
  ImageSubsystem *s = ctx->image;
  image::lock(&s->mutex);
  bool last = s->referenceCount <= 1;
  if (s->referenceCount > 0) --s->referenceCount;
  if (last) {
    s->stop = 1;
    for (int32_t i = 0; i < s->workerCount; ++i)
      if (s->workers[i] != nullptr) Pal_Thread_shutdown(s->workers[i]);
  }
  image::unlock(&s->mutex);
}

// Stops and joins the workers but keeps the record, which is freed later by Image_finaliseData.
long onShutdown(WenaxContext *ctx, void *) {
  if (ctx->image == nullptr) return 0;
  dropReference(ctx);
  Image_finaliseJoin(ctx);
  return 0;
}

// Frees the record's parts that exist; the record is left to the caller.
void destroyRecord(WenaxContext *ctx, ImageSubsystem *s, int made) {
  // Each bit of made stands for one primitive that was initialised, so a start-up that failed half
  // way destroys just those. Image_finaliseData passes 0x3E, which is 0x2, 0x4, 0x8, 0x10 and 0x20
  // together.
  if (made & 0x20) Pal_Thread_doMutexDestroy(&s->gateMutex);
  if (made & 0x10) Pal_Thread_semaphoreDestroy(&s->detachedWork);
  if (made & 0x8) Pal_Thread_semaphoreDestroy(&s->work);
  if (made & 0x4) Pal_Thread_doMutexDestroy(&s->detachedMutex);
  if (made & 0x2) Pal_Thread_doMutexDestroy(&s->mutex);
  if (s->asyncQueue != nullptr && gHooks.asyncQueueDestroy != nullptr) gHooks.asyncQueueDestroy(ctx, s->asyncQueue);
  s->asyncQueue = nullptr;
  Pal_Mem_free(s->resourceUrl);
  Pal_Mem_free(s->workers);
}

}  // namespace

namespace image {

const Image_Hooks &hooks() { return gHooks; }

uint64_t planeBytes(uint64_t width, uint64_t height, int32_t format) {
  // Rows are padded to a multiple of 4 bytes. With a width of 5 and a pixel size of 3, 15 + 3 = 18
  // is masked down to 16, so 10 rows take 160 bytes.
  uint64_t row = (width * static_cast<uint64_t>(Pixel_getSize(format)) + 3) & ~uint64_t{3};
  return row * height;
}

}  // namespace image

// Copies the table, so the caller's need not outlive the call; null brings back the built-in
// hooks. Change hooks before Image_initialise, because destroyRecord hands the queue to whichever
// asyncQueueDestroy is current then.
void Image_setHooks(const Image_Hooks *hooks) { gHooks = hooks != nullptr ? *hooks : builtInHooks(); }

const Image_Hooks *Image_getHooks(void) { return &gHooks; }

ImageSubsystem *Image_getSubsystem(WenaxContext *ctx) { return image::subsystemOf(ctx); }

uint64_t Image_Internal_maxDecodedSize(const ImageSubsystem *s) {
  if (s == nullptr || s->maxSize == 0) return static_cast<uint64_t>(Image_MaxSizeUnlimited);
  // The cast to 32 bits unsigned comes before the widening, so a setting of 3,000,000,000, held as
  // a negative int32_t, comes back as 3,000,000,000 and not as a huge 64-bit number.
  return static_cast<uint32_t>(s->maxSize);
}

// ctx->image must already be set, since the values are written straight into that record.
void Image_config(WenaxContext *ctx) {
  ImageSubsystem *s = ctx->image;
  s->defaultWidth = static_cast<int32_t>(setting(ctx, Image_DefaultWidthKey, Image_DefaultSize));
  s->defaultHeight = static_cast<int32_t>(setting(ctx, Image_DefaultHeightKey, Image_DefaultSize));
  s->threshold = setting(ctx, Image_ThresholdKey, Image_DefaultThreshold);
  s->maxAnimLoops = static_cast<int32_t>(setting(ctx, Image_MaxAnimLoopsKey, 0));
  s->maxSize = static_cast<int32_t>(setting(ctx, Image_MaxSizeKey, static_cast<uint32_t>(Image_DefaultMaxSize)));
  if (setting(ctx, Image_DynamicSubsamplingKey, 0) == 0) s->flags |= Image_Subsystem_Subsample;
  else s->flags &= ~Image_Subsystem_Subsample;
}

// A call on a context that is already started only adds a reference and ignores the other
// arguments, so the first caller's flags, URL and format stand. Each successful call needs its own
// release.
long Image_initialise(WenaxContext *ctx, const char16_t *resourceUrl, uint32_t flags, int32_t pixelFormatHint) {
  if (ctx->image != nullptr) {
    ++ctx->image->referenceCount;
    return 0;
  }
  long err = PluginControl_initialise();
  if (err != 0) return err;
  err = ImageCache_initialise(ctx);
  if (err != 0) {
    PluginControl_finalise();
    return err;
  }
  auto *s = static_cast<ImageSubsystem *>(Pal_Mem_calloc(1, sizeof(ImageSubsystem)));
  int made = 0;
  // Undoes whatever exists so far, in one place. It does not touch the setting callbacks, the
  // shutdown callback or the workers, so failures after those steps must undo them before calling
  // it.
  auto fail = [&](long e) {
    if (s != nullptr) {
      destroyRecord(ctx, s, made);
      Pal_Mem_free(s);
    }
    ctx->image = nullptr;
    ImageCache_finalise(ctx);
    PluginControl_finalise();
    return e;
  };
  if (s == nullptr) return fail(1);
  s->flags = flags;
  s->referenceCount = 1;
  // An empty list: the tail points at the head link, so the first append needs no special case.
  s->tail = &s->head;
  s->shutdownId = 0;
  if ((flags & Image_Start_AsyncQueue) != 0 && gHooks.asyncQueueCreate != nullptr) {
    err = gHooks.asyncQueueCreate(ctx, &s->asyncQueue);
    if (err != 0) return fail(err);
  }
  // Without workers the count stays 0, and the loops that start, stop and join them do nothing.
  if ((flags & Image_Start_NoWorkers) == 0) {
    s->workers = static_cast<Pal_Thread **>(Pal_Mem_calloc(Image_WorkerCount, sizeof(Pal_Thread *)));
    if (s->workers == nullptr) return fail(1);
    s->workerCount = Image_WorkerCount;
  }
  // A null URL becomes a single zeroed char16_t, so the field always holds a terminated string
  // that can be freed.
  s->resourceUrl = resourceUrl != nullptr ? ustrdup(resourceUrl) : static_cast<char16_t *>(Pal_Mem_calloc(1, 2));
  if (s->resourceUrl == nullptr) return fail(1);
  s->detachedWorker = -1;
  s->preferredFormat = static_cast<uint32_t>(Pixel_bestFormat(pixelFormatHint));
  s->alphaFormat = Wasp_Format_G8;
  if ((err = Pal_Thread_mutexInit(ctx, &s->mutex)) != 0) return fail(err);
  made |= 0x2;
  if ((err = Pal_Thread_mutexInit(ctx, &s->detachedMutex)) != 0) return fail(err);
  made |= 0x4;
  if ((err = Pal_Thread_semaphoreInit(ctx, &s->work, 0, INT64_MAX)) != 0) return fail(err);
  made |= 0x8;
  if ((err = Pal_Thread_semaphoreInit(ctx, &s->detachedWork, 0, 1)) != 0) return fail(err);
  made |= 0x10;
  s->gateWaiters = 0;
  if ((err = Pal_Thread_mutexInit(ctx, &s->gateMutex)) != 0) return fail(err);
  made |= 0x20;
  // Published before Image_config and the callbacks, which reach the record through the context,
  // and before the first worker starts.
  ctx->image = s;
  Image_config(ctx);
  for (const SettingCallback &c : kSettingCallbacks) {
    err = Pal_Properties_registerCallback(ctx, c.key, c.fn, nullptr, 1);
    if (err != 0) {
      unregisterSettings(ctx);
      return fail(err);
    }
  }
  err = ShutdownCallbacks_register(ctx, onShutdown, nullptr, &s->shutdownId);
  if (err != 0) {
    unregisterSettings(ctx);
    return fail(err);
  }
  for (int32_t i = 0; i < s->workerCount; ++i) {
    err = Image_Internal_startWorker(ctx, i);
    if (err != 0) {
      // Drops the only reference, which asks the workers already started to stop. The join must
      // follow, because it does nothing while the count is above 0, and it must finish before fail
      // destroys the mutexes and frees the record.
      Image_finaliseThreads(ctx);
      Image_finaliseJoin(ctx);
      ShutdownCallbacks_deregister(ctx, &s->shutdownId);
      unregisterSettings(ctx);
      return fail(err);
    }
  }
  return 0;
}

// Only asks for the stop, without waiting; Image_finaliseJoin does the waiting.
void Image_finaliseThreads(WenaxContext *ctx) {
  if (ctx->image != nullptr) dropReference(ctx);
}

// Can be called repeatedly, as joined slots are null and are skipped.
void Image_finaliseJoin(WenaxContext *ctx) {
  ImageSubsystem *s = ctx->image;
  if (s == nullptr || s->referenceCount > 0) return;
  for (int32_t i = 0; i < s->workerCount; ++i) {
    image::lock(&s->mutex);
    Pal_Thread *worker = s->workers[i];
    image::unlock(&s->mutex);
    if (worker == nullptr) continue;
    // Joined without the mutex, which the worker may still need to end; the slot is cleared under it.
    Pal_Thread_join(worker);
    image::lock(&s->mutex);
    s->workers[i] = nullptr;
    image::unlock(&s->mutex);
  }
}

// While other references remain, the join and the freeing both return at once and the record
// stays.
void Image_finalise(WenaxContext *ctx) {
  ImageSubsystem *s = ctx->image;
  if (s == nullptr) return;
  ShutdownCallbacks_deregister(ctx, &s->shutdownId);
  dropReference(ctx);
  Image_finaliseJoin(ctx);
  Image_finaliseData(ctx);
}

// The workers must have been joined first, since the mutexes and semaphores go here.
void Image_finaliseData(WenaxContext *ctx) {
  ImageSubsystem *s = ctx->image;
  if (s == nullptr || s->referenceCount > 0) return;
  if (s->head != nullptr)
    Debug_printf("***** Warning: image reference(s) leaked: id = %d *****\n", static_cast<int>(s->head->id));
  // Removed while the record still exists, because the callbacks write to it.
  unregisterSettings(ctx);
  destroyRecord(ctx, s, 0x3E);
  for (Image_DecoderOps *&ops : s->registry) {
    if (ops == nullptr) continue;
    // finalise comes first, as it is given the table that is then freed.
    if (ops->finalise != nullptr) ops->finalise(ops);
    Pal_Mem_free(ops);
    ops = nullptr;
  }
  Pal_Mem_free(s);
  ctx->image = nullptr;
  ImageCache_finalise(ctx);
  PluginControl_finalise();
}
