// The image subsystem of an engine context: its record, start-up and shut-down, the settings it reads, and
// the hooks through which the decoding threads, animations and the asynchronous queue join it.
#pragma once

#include <cstdint>

#include "image/image.h"
#include "image/limits.h"
#include "pal/thread.h"

struct WenaxContext;
struct Pal_Thread;
struct Image_DecoderOps;

// Start flags.
constexpr uint32_t Image_Start_NoWorkers = 0x1;  // every image becomes synchronous
constexpr uint32_t Image_Start_KeepTee = 0x2;    // keep a re-readable copy of every encoded stream
constexpr uint32_t Image_Start_AsyncQueue = 0x4;
constexpr uint32_t Image_Start_NoSubsample = 0x8;
// Subsystem flag: the inverse of "DynamicSubsampling".
constexpr uint32_t Image_Subsystem_Subsample = 1u << 30;

constexpr int32_t Image_WorkerCount = 4;

// Settings and limits.
inline constexpr const char *Image_DefaultWidthKey = "DefaultImageWidth";
inline constexpr const char *Image_DefaultHeightKey = "DefaultImageHeight";
inline constexpr const char *Image_ThresholdKey = "subsample.threshold";
inline constexpr const char *Image_DynamicSubsamplingKey = "DynamicSubsampling";
inline constexpr const char *Image_MaxAnimLoopsKey = "Vorlix_maxAnimLoops";
inline constexpr const char *Image_ProxyWidthKey = "ImageProxyMaxWidth";
inline constexpr const char *Image_ProxyHeightKey = "ImageProxyMaxHeight";
inline constexpr const char *Image_CachedFullDecodeKey = "Vorlix_useCachedFullDecodeThreshold";
constexpr int32_t Image_DefaultSize = 30;
constexpr uint32_t Image_DefaultThreshold = 2048;
constexpr int32_t Image_DefaultCachedFullDecode = 0x280000;

// One per engine context (ctx->image).
struct ImageSubsystem {
  Pal_Mutex mutex;  // guards the instance list, the worker table, ids and counters
  Image_Imdec *head;
  Image_Imdec **tail;  // the last element's next field, or the head
  Pal_Thread **workers;
  uint32_t nextId;
  int32_t detachedWorker;  // -1 none, -2 wanted, else the worker's index
  int32_t suspendCount;
  int32_t deferredWakeups;
  int32_t stop;
  void *asyncQueue;
  int32_t referenceCount;
  uint32_t flags;
  uint32_t preferredFormat;
  uint32_t alphaFormat;
  Pal_Semaphore work;
  Pal_Semaphore detachedWork;
  Image_DecoderOps *registry[15];
  char16_t *resourceUrl;
  Pal_Mutex detachedMutex;
  int32_t detachedSuspend;
  Image_Imdec *detachedHead;
  Pal_Mutex gateMutex;
  int32_t gateWaiters;
  int32_t workerCount;
  int32_t defaultWidth;
  int32_t defaultHeight;
  uint32_t threshold;
  int32_t maxAnimLoops;
  int32_t maxSize;  // 0 read as the largest signed 32-bit size
  uint32_t proxyWidth;
  uint32_t proxyHeight;
  int32_t cachedFullDecodeThreshold;
  int32_t shutdownId;
};

// What later parts of the framework add: animations and the asynchronous queue. A slot left null means
// that part is absent.
struct Image_Hooks {
  long (*asyncQueueCreate)(WenaxContext *ctx, void **queue);
  void (*asyncQueueDestroy)(WenaxContext *ctx, void *queue);
  long (*asyncRequestCreate)(Image_Imdec *inst);
  void (*asyncRequestDestroy)(Image_Imdec *inst);
  // Frees an animation's frames (and its kept decode context).
  void (*animDestroy)(Image_Imdec *inst);
  // References the current frame and gives its bitmaps (null without one).
  void (*animClaim)(Image_Imdec *inst, Wasp_Bitmap **colour, Wasp_Bitmap **alpha);
  void (*animRelease)(Image_Imdec *inst, Wasp_Bitmap *colour);
  // Frees the alpha bitmap of every frame.
  void (*animRemoveAlpha)(Image_Imdec *inst);
  int (*pendingFrames)(Image_Imdec *inst);
  int32_t (*animLoopNumber)(Image_Imdec *inst);
};
// Installs the process's hooks (a copy is kept); null restores the built-in set (the asynchronous queue
// and requests and the animations).
void Image_setHooks(const Image_Hooks *hooks);
const Image_Hooks *Image_getHooks(void);

// Reference counted: a second call only raises the count. The resource URL may be null.
long Image_initialise(WenaxContext *ctx, const char16_t *resourceUrl, uint32_t flags, int32_t pixelFormatHint);
// Reads the start-up settings into the record.
void Image_config(WenaxContext *ctx);
// The normal end: the last reference stops the workers and frees everything.
void Image_finalise(WenaxContext *ctx);
void Image_finaliseThreads(WenaxContext *ctx);
void Image_finaliseJoin(WenaxContext *ctx);
void Image_finaliseData(WenaxContext *ctx);

// ---- Decoding threads ----

// Starts worker thread `index` of the table; on failure the slot is cleared.
long Image_Internal_startWorker(WenaxContext *ctx, int32_t index);
// Asks worker `index` to stop, joins it and clears its slot.
void Image_Internal_stopWorker(WenaxContext *ctx, int32_t index);
// The body of each "imageJob" thread, given the context.
void imageJob(void *ctx);
// Remote instances queued while the workers are suspended wait until the count returns to 0.
void Image_suspendWorkers(WenaxContext *ctx);
void Image_resumeWorkers(WenaxContext *ctx);
// A queued image becomes the next one a worker takes; others are left as they are.
void Image_prioritise(Image *image);
// Hands an instance whose pass ended detached to the detached worker.
void Image_Internal_detach(Image_Imdec *inst);
// The detached worker's loop; returns 51 or another error when it ends.
long Image_Internal_detachedWorker(WenaxContext *ctx);
// Takes an instance out of the detached list (when it is there) and wakes the detached worker.
void Image_Internal_removeDetached(Image_Imdec *inst);
// Every detached decoder keeps still from the first call until the matching resume.
void Image_suspendDetached(WenaxContext *ctx);
void Image_resumeDetached(WenaxContext *ctx);
void Image_Internal_wakeupDetached(WenaxContext *ctx);

// The subsystem of a context, or null.
ImageSubsystem *Image_getSubsystem(WenaxContext *ctx);
// The largest decoded size in bytes, the 0 setting read as the largest signed 32-bit size.
uint64_t Image_Internal_maxDecodedSize(const ImageSubsystem *subsystem);
