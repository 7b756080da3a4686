// Image handles, shared decoder instances and sources. A caller makes an Image from a URL or an open file
// and destroys it when done; handles made for the same source with compatible options share one decoder
// instance (Image_Imdec), which owns the encoded stream, the chosen decoder, the dimensions, the decode
// state and the decoded bitmaps, and goes with its last handle.
//
// Locks are taken in this order: the subsystem mutex, an instance's handle-list mutex, the instance mutex,
// the image cache mutex. A handle's own mutex is taken alone and briefly. Callbacks run with the
// handle-list mutex held: they may read the image's information but must not destroy or re-register
// handles of the same instance.
#pragma once

#include <cstdint>

#include "image/bitmaps.h"
#include "pal/thread.h"

struct WenaxContext;
struct Url;
struct File;
struct EStream;
struct EStream_Tee;
struct PluginControl;
struct Image;
struct Image_Imdec;
struct Image_DecodeContext;
struct Image_SquimsList;
struct Image_Squims;

// The instance's event callback, also handed to its decoders: code 0 the instance is gone (once), 5 the
// resolution query, 44 the background colour query; Image_meta passes any code through.
typedef long (*Image_EventFn)(void *eventData, int32_t code, void *in, void *out);
// A part of the picture changed (the whole picture: 0, 0, width, height).
typedef void (*Image_ChangedFn)(void *userData, int32_t x, int32_t y, int32_t width, int32_t height);
// The picture's size became known or changed.
typedef void (*Image_ResizedFn)(void *userData, int32_t width, int32_t height, int32_t resolution);
// Loading progress of the document that asks for the image; 914 means its download limit is reached.
typedef long (*Image_ProgressFn)(WenaxContext *ctx, uint32_t progressArg, uint64_t done, uint64_t total, int32_t kind,
                                 void *extra);

// Where the encoded bytes come from: operation slots, each taking the context and the source first, then
// the data fields. The source belongs to the instance that uses it.
struct ImageSource {
  int (*cacheable)(WenaxContext *ctx, ImageSource *src);  // null: shareable
  // Non-zero when both describe the same bytes; null disables sharing. Two sources can match only when
  // they hold the same function here.
  int (*cacheCompare)(WenaxContext *ctx, ImageSource *src, ImageSource *other);
  int (*isRemote)(WenaxContext *ctx, ImageSource *src, uint32_t subimage);
  long (*prepare)(WenaxContext *ctx, ImageSource *src, Image_ProgressFn progressFn, uint32_t progressArg);
  long (*getEStream)(WenaxContext *ctx, ImageSource *src, EStream **stream);
  int (*ready)(WenaxContext *ctx, ImageSource *src);  // null: always ready
  void (*destroy)(WenaxContext *ctx, ImageSource *src);
  int32_t local;  // a local file: opening it again is cheap, so the stream is closed between decodes
  Url *url;
  File *file;         // until handed to a stream
  int64_t error;      // returned by getEStream when non-zero
  Image_ProgressFn progressFn;
  uint32_t progressArg;
};

// The handle.
struct Image {
  Pal_Mutex mutex;  // only for an instance that is not synchronous; guards the instance pointer
  Image_Imdec *instance;  // null after Image_halt
  Image *next;            // the next handle of the same instance
  Image_ChangedFn changed;
  Image_ResizedFn resized;
  void *userData;
  int32_t displayResolution;  // dots per inch; 0 is the image's own
  WenaxContext *context;
  uint32_t hasMutex;
  // The asynchronous information callback, which replaces the other two and is given the user data.
  void (*info)(void *userData, Image *image, long error, int32_t failureKind);
};

// Instance states (the state and the final state take the same values).
enum : uint32_t {
  Image_State_Queued = 1,
  Image_State_QueuedRemote = 2,
  Image_State_Decoding = 3,
  Image_State_WorkerFinished = 4,
  Image_State_Ready = 5,
  Image_State_Failed = 6,
  Image_State_Detached = 7,
};

// Failure kinds.
constexpr int32_t Image_Failure_Unset = -1;
constexpr int32_t Image_Failure_None = 0;
constexpr int32_t Image_Failure_Decode = 1;
constexpr int32_t Image_Failure_Source = 2;
constexpr int32_t Image_Failure_Unrecognised = 3;

// Creation flags; bits not named here pass through to the decoders and the info flags.
constexpr uint32_t Image_Flag_Synchronous = 0x1;
constexpr uint32_t Image_Flag_Recognise = 0x4;  // the built-in recognisers answer only with it
constexpr uint32_t Image_Flag_Recognise8 = 0x8;
constexpr uint32_t Image_Flag_Recognise10 = 0x10;
constexpr uint32_t Image_Flag_NoLoop = 0x20;
constexpr uint32_t Image_Flag_NoShare = 0x40;
constexpr uint32_t Image_Flag_ThreadPriority = 0x80;
constexpr uint32_t Image_Flag_NotCached = 0x100;  // keeping the bitmaps costs more than decoding again
constexpr uint32_t Image_Flag_Subsample = 0x200;  // threshold subsampling
constexpr uint32_t Image_Flag_BmpTopDown = 0x800;
constexpr uint32_t Image_Flag_PrefetchInfo = 0x1000;
constexpr uint32_t Image_Flag_Thumbnail = 0x2000;
constexpr uint32_t Image_Flag_Async = 0x4000;
constexpr uint32_t Image_Flag_KeepStream = 0x8000;
constexpr uint32_t Image_Flags_Prefetch = 0x8300;

// Decoder flags.
constexpr uint32_t Image_DecoderFlag_Decoder17 = 1u << 17;
constexpr uint32_t Image_DecoderFlag_HalfWidth = 1u << 18;  // side-by-side stereo: report half the width
constexpr uint32_t Image_DecoderFlag_Decoder19 = 1u << 19;
constexpr uint32_t Image_DecoderFlag_AnimUpdate = 1u << 21;
constexpr uint32_t Image_DecoderFlag_MayHaveAlpha = 1u << 22;
constexpr uint32_t Image_DecoderFlag_Detached = 1u << 24;
constexpr uint32_t Image_DecoderFlag_Transparent = 1u << 26;
constexpr uint32_t Image_DecoderFlag_StoppedCopy = 1u << 27;

// Info flags added to the creation and decoder flags.
constexpr uint32_t Image_Info_NotReady = 1u << 23;
constexpr uint32_t Image_Info_Complete = 1u << 28;
constexpr uint32_t Image_Info_Animation = 1u << 29;
constexpr uint32_t Image_Info_Drawable = 1u << 30;

// Kinds.
constexpr int32_t Image_Kind_None = 0;
constexpr int32_t Image_Kind_Still = 1;
constexpr int32_t Image_Kind_Animation = 2;

// The animation fields of an instance; they are filled only while it animates.
struct Image_AnimFrame;
struct Image_Animation {
  PluginControl *control;
  int32_t frameCount;
  int32_t loop;  // the loop value of the current frame
  Image_AnimFrame *frames;
  Image_AnimFrame *current;
  Image_AnimFrame *freeList;
  uint32_t commandBits;
  uint32_t commandValue;
  Pal_Semaphore *freeFrames;
  Pal_Semaphore *expiry;
};


// The decoder instance: reference counted by its handle list.
struct Image_Imdec {
  Image_Imdec *next;       // in the subsystem's instance list
  Image_Imdec **prevNext;  // the previous element's next field (or the list head)
  Image_Imdec *detachedNext;
  int32_t workerIndex;  // -2 when made, the serving worker's index while one decodes it, else -1
  uint32_t id;
  WenaxContext *context;
  Image_EventFn event;
  void *eventData;
  uint32_t flags;  // creation flags
  int32_t sizeGiven;
  int32_t priority;
  Pal_Semaphore done;  // signalled when a worker finishes the instance
  Pal_Mutex listMutex;
  Image *handles;
  Image *handlesTail;
  void *asyncRequest;
  Pal_Mutex mutex;  // guards the state, dimensions, bitmaps and stream fields
  ImageSource *source;
  EStream *stream;
  EStream_Tee *tee;
  int32_t kind;
  uint32_t subimage;
  uint32_t subimageCount;
  Image_DecodeContext *keptContext;
  int32_t dimensionsKnown;
  int32_t frameUpdateNotified;
  int32_t decoderReportedSize;
  uint32_t naturalWidth;
  uint32_t naturalHeight;
  uint32_t resolution;
  int32_t displayWidth;
  int32_t displayHeight;
  uint32_t colourSpace;
  int32_t sizeHint;
  int32_t persistentStream;
  uint8_t orientation;
  Image_Animation anim;
  uint32_t state;
  uint32_t finalState;
  int32_t failureKind;
  int32_t decoderIndex;
  int32_t stopRequested;
  uint32_t decoderFlags;
  int64_t lastError;
  Image_BitmapsList bitmaps;
  Image_Bitmaps *decoding;  // the bitmap entry being decoded
  Image_SquimsList squims;
  int32_t changeCounter;
  void *decoderInstanceData;
  void *decoderContextData;
  int32_t mutexesMade;  // which of done, listMutex and mutex exist (bits 0 to 2), for undoing a creation
};

struct Image_Info {
  uint32_t width;  // the display width, halved for side-by-side stereo
  uint32_t height;
  uint32_t resolution;
  uint32_t dimensionsKnown;
  uint32_t decoderReportedSize;
  uint32_t orientation;
  uint32_t colourSpace;
};

struct Image_SubimageInfo {
  int32_t loop;  // the current loop number of an animation, else 0
  uint32_t index;
  uint32_t count;
};

// ---- Creating and destroying ----

// A handle on the picture behind the URL; a URL without segments gives a failed instance.
long Image_create(WenaxContext *ctx, const Url *url, Image_ProgressFn progressFn, uint32_t progressArg,
                  Image_EventFn eventFn, void *eventData, int32_t width, int32_t height, uint32_t flags, Image **out);
long Image_createWithThreadPriority(WenaxContext *ctx, const Url *url, Image_EventFn eventFn, void *eventData,
                                   int32_t width, int32_t height, uint32_t flags, int32_t priority, Image **out);
// Takes the open file over (closed on every failure; 16 for a null file).
long Image_createSubimageFromFile(WenaxContext *ctx, File *file, Image_EventFn eventFn, void *eventData,
                                  int32_t width, int32_t height, uint32_t flags, uint32_t subimage, Image **out);
long Image_createFromFile(WenaxContext *ctx, File *file, Image_EventFn eventFn, void *eventData, int32_t width,
                          int32_t height, uint32_t flags, Image **out);
// Takes the source over (destroyed on failure).
long Image_Internal_create(WenaxContext *ctx, ImageSource *src, Image_ProgressFn progressFn, uint32_t progressArg,
                           Image_EventFn eventFn, void *eventData, int32_t width, int32_t height, uint32_t flags,
                           uint32_t subimage, int32_t priority, Image **out);
// A second handle on the same instance, with the same display resolution and own-mutex setting.
long Image_createFromImage(Image *image, Image **out);
// An image over bitmaps that exist already: it takes both over (alpha may be null), also on failure. Its
// instance has no source: it never decodes, and claims hand out the colour bitmap itself.
long Image_createFromWaspBitmap(WenaxContext *ctx, Wasp_Bitmap *colour, Wasp_Bitmap *alpha, Image_EventFn callback,
                                void *data, Image **out);
// 1 when both handles share one decoder instance, else 0.
int Image_compare(Image *a, Image *b);
// Decodes a picture file into new bitmaps owned by the caller (either output may be null). On any error
// both outputs are null.
long Image_loadBitmapUrl(WenaxContext *ctx, const Url *url, Wasp_Bitmap **colourOut, Wasp_Bitmap **alphaOut);
long Image_loadBitmap(WenaxContext *ctx, const char16_t *urlText, Wasp_Bitmap **colourOut, Wasp_Bitmap **alphaOut);
// Null is ignored.
void Image_destroy(Image *image);

// ---- Sources ----

// A URL source (copied URL, with the proxy size header when both proxy settings are set); null with 0
// for a URL without segments.
long ImageSourceUrl_create(WenaxContext *ctx, const Url *url, Image_ProgressFn progressFn, uint32_t progressArg,
                           ImageSource **out);
int ImageSourceUrl_cacheable(WenaxContext *ctx, ImageSource *src);
int ImageSourceUrl_cacheCompare(WenaxContext *ctx, ImageSource *src, ImageSource *other);
int ImageSourceUrl_isRemote(WenaxContext *ctx, ImageSource *src, uint32_t subimage);
long ImageSourceUrl_getEStream(WenaxContext *ctx, ImageSource *src, EStream **stream);
void ImageSourceUrl_destroy(WenaxContext *ctx, ImageSource *src);

// ---- Instances and handles ----

// Entered with the subsystem mutex locked.
long Image_Imdec_create(WenaxContext *ctx, ImageSource *src, Image_ProgressFn progressFn, uint32_t progressArg,
                        Image_EventFn eventFn, void *eventData, int32_t width, int32_t height, uint32_t flags,
                        uint32_t subimage, int32_t priority, Image_Imdec **out);
// Entered with the subsystem mutex locked; always releases it. Frees the instance when no handle is left.
void Image_Imdec_destroy(WenaxContext *ctx, Image_Imdec *inst);
void Image_Imdec_newHandle(Image_Imdec *inst, Image *image);
long Image_Handle_create(WenaxContext *ctx, Image **out, int32_t displayResolution, int withMutex);
void Image_Handle_destroy(Image *image);
// Lock bits: 1 locks the subsystem mutex first (left locked), 2 locks the instance mutex of a non-null
// instance (left locked).
Image_Imdec *Image_Handle_getImdec(Image *image, uint32_t lockFlags);
void Image_Handle_setImdec(Image *image, Image_Imdec *inst);
uint32_t Image_Handle_getId(Image *image);
// Hand claimed entries back to their lists (null entries are skipped).
void Image_Imdec_releaseBitmaps(WenaxContext *ctx, Image_Imdec *inst, Image_Bitmaps **entries, int count);
void Image_Imdec_releaseSquims(WenaxContext *ctx, Image_Imdec *inst, Image_Squims **entries, int count);

// ---- Information, callbacks, waiting and stopping ----

// Any output may be null; 0 with the outputs untouched when the handle has no instance. Finds the
// dimensions of a ready instance in the calling thread first.
long Image_getInfo(Image *image, Image_Info *info, Image_SubimageInfo *subInfo, uint32_t *flags);
int Image_getDecodeSuccess(Image *image);
int64_t Image_getLastFatalError(Image *image);
uint32_t Image_getId(Image *image);
// A copy of the source URL for a URL source, else null.
Url *Image_getUrl(Image *image);
long Image_getDispRes(Image *image, int32_t *resolution);
void Image_setDispRes(Image *image, int32_t resolution);
long Image_meta(Image *image, int32_t code, void *in, void *out);
// Waits for the dimensions, then a new stream of the encoded bytes (when asked for), the format id and
// whether the instance has an event callback.
long Image_getSource(Image *image, EStream **stream, uint32_t *format, int *hasEvent);
long Image_getInfoFromUrl(WenaxContext *ctx, const Url *url, uint32_t *width, uint32_t *height, int *found);
uint32_t Image_Internal_getFlags(Image_Imdec *inst);
int32_t Image_Internal_getScaleQuality(uint32_t width, uint32_t height, uint32_t targetWidth, uint32_t targetHeight,
                                       int32_t pixelFormat);
// Calls the resized and changed callbacks at once for an instance that is not synchronous.
long Image_setCallBackFunctions(Image *image, Image_ChangedFn changed, Image_ResizedFn resized, void *userData);
// Blocks until the dimensions are known (mode bit 0), or returns at once for mode 0; 51 when the thread
// is asked to stop.
long Image_wait(Image *image, uint32_t mode);
void Image_Internal_callResizeFn(Image *image, int32_t width, int32_t height, int32_t resolution);
void Image_Internal_callChangedFn(Image *image, int32_t x, int32_t y, int32_t width, int32_t height);
// Every handle's callback; the caller holds the handle-list mutex.
void Image_Internal_callResizeCallbacks(Image_Imdec *inst, int32_t width, int32_t height, int32_t resolution);
void Image_Internal_callChangedCallbacks(Image_Imdec *inst, int32_t x, int32_t y, int32_t width, int32_t height);
// The same with the area as given: for a caller that applied the side-by-side halving under the instance
// mutex, which guards the flags.
void Image_Internal_callChangedCallbacksAsGiven(Image_Imdec *inst, int32_t x, int32_t y, int32_t width,
                                                int32_t height);
// Every handle's changed callback; these take the handle-list mutex themselves.
void Image_Internal_imageUpdated(Image_Imdec *inst);
void Image_Internal_imageUpdatedBox(Image_Imdec *inst, const BoundingBox *box);
// Stopping one handle while others of the same source go on.
long Image_stop(Image *image);
long Image_stopPending(Image *image);
void Image_halt(Image *image);
