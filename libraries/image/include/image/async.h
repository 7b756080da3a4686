// The asynchronous image interface: a priority queue served by one thread, "Image_AsyncQueue", and the
// requests of decoder instances for their information or for their decoded bitmaps at a level range, whose
// clients are called back when a result is ready. Decoded results stay in the image cache, shared by every
// request for the same level range of the same image; after one decode result is delivered the queue holds
// back further decodes until the client acknowledges it.
//
// Locks: a request record's mutex is taken before its instance's handle-list mutex; the queue's mutex is
// never held while an item executes.
#pragma once

#include <cstdint>

#include "image/cache.h"
#include "pal/thread.h"

struct WenaxContext;
struct Image;
struct Image_Imdec;
struct Image_Hooks;
struct Wasp_Bitmap;

// ---- The queue ----

typedef void (*Image_AsyncExecuteFn)(Image_Imdec *inst, void *data);
// 1 when the item may run now.
typedef int (*Image_AsyncIsReadyFn)(Image_Imdec *inst, void *data);
// Called after execution, or when the item is cleared.
typedef void (*Image_AsyncDoneFn)(Image_Imdec *inst, void *data);

struct Image_AsyncItem {
  Image_AsyncItem *next;
  Image_Imdec *instance;
  Image_AsyncExecuteFn execute;
  Image_AsyncIsReadyFn isReady;
  Image_AsyncDoneFn done;  // may be null
  void *data;
  int32_t priority;  // larger first
  int32_t held;      // the item waits while the queue holds decodes
};

struct Image_AsyncQueue {
  WenaxContext *context;
  Pal_Thread *thread;
  Pal_Semaphore work;        // initial 0, maximum 1
  Pal_Semaphore cancelDone;  // initial 0, maximum 1
  Pal_Mutex mutex;
  Image_AsyncItem *head;
  Image_AsyncItem *executing;
  int32_t cancel;
  int32_t holdDecodes;
};

// The thread's stack request.
constexpr int Image_AsyncQueue_StackSize = 8192;

// 1 for memory; a failed thread start destroys the queue and returns its error.
long Image_AsyncQueue_create(WenaxContext *ctx, Image_AsyncQueue **out);
// Inserts before the first pending item of lower priority and signals the thread; 1 when memory runs out.
long Image_AsyncQueue_add(Image_AsyncQueue *queue, Image_Imdec *inst, Image_AsyncExecuteFn execute,
                          Image_AsyncIsReadyFn isReady, Image_AsyncDoneFn done, void *data, int32_t priority,
                          int32_t held);
// Removes the instance's pending items (only those of execute and data where given) and calls their done
// operations; with wait, a running matching item is asked to stop and waited for.
void Image_AsyncQueue_clear(Image_AsyncQueue *queue, Image_Imdec *inst, Image_AsyncExecuteFn execute, void *data,
                            int wait);
void Image_AsyncQueue_setBlockDecode(Image_AsyncQueue *queue, int hold);
void Image_AsyncQueue_wake(Image_AsyncQueue *queue);
void Image_AsyncQueue_destroy(Image_AsyncQueue *queue);
// The body of the queue thread, given the queue.
void Image_AsyncQueue_process(void *queue);

// ---- Requests ----

// Information states.
constexpr int32_t Image_AsyncInfo_NotAsked = 0;
constexpr int32_t Image_AsyncInfo_Asked = 1;
constexpr int32_t Image_AsyncInfo_Ready = 2;
constexpr int32_t Image_AsyncInfo_Failed = 3;

// Decode entry states.
constexpr int32_t Image_AsyncDecode_Empty = 0;
constexpr int32_t Image_AsyncDecode_Held = 1;  // bitmaps held with one cache reference
constexpr int32_t Image_AsyncDecode_Failed = 2;

// Client reference states.
constexpr int32_t Image_AsyncRef_Idle = 0;
constexpr int32_t Image_AsyncRef_Requested = 1;
constexpr int32_t Image_AsyncRef_Unacknowledged = 2;
constexpr int32_t Image_AsyncRef_Delivered = 3;
constexpr int32_t Image_AsyncRef_Failed = 4;

// Modes of the information request and of a decode claim.
constexpr uint32_t Image_AsyncMode_Report = 0;
constexpr uint32_t Image_AsyncMode_Now = 1;
constexpr uint32_t Image_AsyncMode_Queue = 2;

// The bytes an entry is charged per bitmap besides its pixels.
constexpr uint32_t Image_AsyncDecode_BitmapCharge = 40;

struct Image_AsyncDecode;
struct Image_AsyncDecodeRef;

typedef void (*Image_AsyncInfoFn)(void *data, Image *image, long error, int32_t failureKind);
typedef void (*Image_AsyncDecodeFn)(void *data, Image_AsyncDecodeRef *reference, long error, int32_t failureKind);

struct Image_AsyncRequest {
  Pal_Mutex mutex;
  int32_t infoState;
  int64_t infoError;
  int32_t failureKind;  // -1 none
  Image_AsyncDecode *decodes;
};

struct Image_AsyncDecode {
  ImageCache_Entry cache;  // first: its eviction frees the two bitmaps and leaves the entry in place
  Image_AsyncDecode *next;
  Image_AsyncDecodeRef *references;
  uint32_t minimumLevel;
  uint32_t maximumLevel;
  uint32_t id;
  int32_t state;
  int64_t error;
  int32_t failureKind;
  Wasp_Bitmap *colour;
  Wasp_Bitmap *alpha;
};

struct Image_AsyncDecodeRef {
  Image_AsyncDecodeRef *next;
  int32_t referenceCount;  // 1 for the client plus 1 per queued item
  Image_AsyncDecode *entry;
  Image_AsyncDecodeFn notify;
  void *data;
  int32_t state;
};

// Makes and frees an instance's request record (inst->asyncRequest); destroying clears the instance's
// queued items first, waiting for a running one.
long Image_AsyncRequest_create(Image_Imdec *inst, Image_AsyncRequest **out);
void Image_AsyncRequest_destroy(Image_Imdec *inst, Image_AsyncRequest *request);

void Image_asyncInfoSetCallback(Image *image, Image_AsyncInfoFn callback, void *data);
long Image_asyncInfoRequest(Image *image, uint32_t mode, int32_t *stateOut, int32_t *kindOut, uint32_t *widthOut,
                            uint32_t *heightOut, uint8_t *flagByteOut, uint32_t *flagsOut);
long Image_asyncDecodeCreate(Image *image, void *ignored, void *ignored2, uint32_t minimumLevel, uint32_t maximumLevel,
                             Image_AsyncDecodeFn callback, void *data, Image_AsyncDecodeRef **out);
long Image_asyncDecodeClaim(Image *image, Image_AsyncDecodeRef *reference, uint32_t mode, int32_t *stateOut,
                            int32_t *kindOut, Wasp_Bitmap **colourOut, Wasp_Bitmap **alphaOut);
void Image_asyncDecodeAcknowl(Image *image, Image_AsyncDecodeRef *reference);
void Image_asyncDecodeRelease(Image *image, Image_AsyncDecodeRef *reference);
void Image_asyncDecodeDestroy(Image *image, Image_AsyncDecodeRef *reference);
uint32_t Image_asyncDecodeGetId(void *ignored, Image_AsyncDecodeRef *reference);
int Image_asyncDecodeCompareSettings(Image *image, Image_AsyncDecodeRef *reference, void *ignored, void *ignored2,
                                     uint32_t minimumLevel, uint32_t maximumLevel);

// The charged size of a decode entry's bitmaps: per bitmap 40, plus its rows when it owns its pixels.
uint32_t Image_AsyncDecode_chargeOf(const Wasp_Bitmap *colour, const Wasp_Bitmap *alpha);

// Fills the table's four asynchronous slots.
void Image_Async_fillHooks(Image_Hooks *hooks);
