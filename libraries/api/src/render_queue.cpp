// The library's render queue: requests to draw a page, or one of its layers, into a caller's bitmap, served
// in order by one render thread, with banded drawing through the library's band buffer.
#include <climits>
#include <cmath>
#include <cstring>

#include "api/tavelo.h"
#include "display/displaycont.h"
#include "layoutstore/pagestore.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/saturate.h"
#include "pal/thread.h"
#include "renderer/displaycont_draw.h"
#include "renderer/renderer.h"
#include "tavelo_internal.h"
#include "wasp/bbox.h"
#include "wasp/bitmap.h"
#include "wasp/screen.h"

// Takes drawing requests from callers and works them off on one thread, oldest first. The page
// functions check and copy their arguments into a request, append it to the queue's list and
// signal the thread, which draws straight into the caller's bitmap or band by band, calls the
// completion and marks the request done. The list and each request's state, abort mark and result
// are shared under the queue's mutex. A request stays listed after it is done, until its owner
// destroys it, and that must happen before the queue is destroyed, because a request reaches the
// mutex through its queue.
struct TaveloRenderQueue {
  WenaxContext *context;
  Pal_Thread *thread;
  // The three "made" marks tell the destroy function which parts exist, so it can also undo a
  // half-built queue.
  int32_t threadMade;
  Pal_Mutex mutex;
  int32_t mutexMade;
  TaveloRender *requests;  // oldest first
  int32_t stopping;
  Pal_Semaphore work;  // a request was added, or the queue stops
  int32_t workMade;
};

// One request, owned by the caller who got it. The bitmap descriptions are copied but their pixels
// are not, so the pixels and the page must stay valid until the request is done.
struct TaveloRender {
  int32_t flags;
  TaveloPage *page;
  int32_t layer;
  float zoom;
  TaveloBitmap bitmap;
  TaveloBitmap alpha;
  TaveloArea area;
  TaveloRender_CompletionFn completion;
  void *userData;
  // Goes from queued to rendering to done and never back; only the render thread moves it on,
  // under the queue's mutex.
  int32_t state;
  int32_t aborted;
  int32_t result;
  TaveloRender *next;
  // Each request has its own completion signal: with one shared by every request, a waiter woken by another
  // request's completion would take the signal its own waiter needed.
  Pal_Semaphore done;
  TaveloRenderQueue *queue;
};

namespace {

constexpr long kNoMemory = 1;
constexpr long kBadArgument = 16;
// The result of a request that was aborted, or still queued when the queue stopped, before its
// drawing began.
constexpr long kStopped = 51;

constexpr int32_t kFlagAlpha = 0x1;
constexpr int32_t kFlagBanded = 0x2;

constexpr int32_t kStateQueued = 0;
constexpr int32_t kStateRendering = 1;
constexpr int32_t kStateDone = 2;

constexpr int32_t kRenderResolution = 90;  // dots per inch of a zoom of 1
constexpr int kStackSize = 8192;
constexpr int kThreadPriority = 1;
constexpr char kThreadName[] = "RenderThread";

struct FormatRow {
  int32_t engine;
  int32_t bytes;  // per pixel in banded drawing
};
// An unknown index is drawn as B5G6R5, but its pixel size of 0 makes banded drawing refuse it.
FormatRow formatOf(int index) {
  switch (index) {
    case 0:
      return {Wasp_Format_G8, 1};
    case 1:
      return {Wasp_Format_B5G5R5X1, 2};
    case 2:
      return {Wasp_Format_B5G6R5, 2};
    case 3:
      return {Wasp_Format_R8G8B8X8, 4};
    default:
      return {Wasp_Format_B5G6R5, 0};
  }
}

// A caller's float held to whole pixels; what is not a number counts as 0.
int32_t whole(float v) {
  // Only a NaN differs from itself. The limits below come before the cast because converting a
  // float outside the int32_t range is undefined; 2147483520 is the largest float below 2^31.
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

bool validBitmap(const TaveloBitmap &b) {
  if (b.pixels == nullptr || b.width <= 0 || b.height <= 0) return false;
  // The product is taken in 64 bits so that a huge width cannot wrap round and pass the stride
  // test.
  int64_t row = int64_t{b.width} * Pixel_getSize(formatOf(b.format).engine);
  return b.rowStride > 0 && b.rowStride >= row;
}

struct WrappedBitmap {
  Wasp_Bitmap *b = nullptr;
  ~WrappedBitmap() { Wasp_Bitmap_destroy(b); }
};
struct OwnedScreen {
  Wasp_Screen *s = nullptr;
  ~OwnedScreen() { Wasp_Screen_destroy(s); }
};

// Draws the container (or only clears, without one) into the caller's bitmap over the area's region.
long renderLayoutContainer(WenaxContext *ctx, DisplayCont *container, int32_t flags, const TaveloBitmap &bitmap,
                           const TaveloBitmap *alpha, const TaveloArea &area, float zoom, uint32_t background,
                           const Renderer_Options *options) {
  WrappedBitmap colour, mask;
  long err = Wasp_Bitmap_createFromPaddedBlock(&colour.b, bitmap.width, bitmap.height, formatOf(bitmap.format).engine,
                                               kRenderResolution, bitmap.pixels, bitmap.rowStride);
  if (err != 0) return err;
  // Declared after the bitmaps, so every return destroys the screen before the bitmaps it was
  // given.
  OwnedScreen screen;
  if ((flags & kFlagAlpha) && alpha != nullptr) {
    err = Wasp_Bitmap_createFromPaddedBlock(&mask.b, alpha->width, alpha->height, formatOf(alpha->format).engine,
                                            kRenderResolution, alpha->pixels, alpha->rowStride);
    if (err == 0) err = Wasp_Screen_createEmpty(ctx, &screen.s);
    if (err != 0) return err;
    Wasp_Screen_alterBitmapAlpha(ctx, screen.s, colour.b, mask.b);
  } else {
    if ((err = Wasp_Screen_createEmpty(ctx, &screen.s)) != 0) return err;
    Wasp_Screen_alterBitmap(ctx, screen.s, colour.b);
  }
  // The screen's y axis points up.
  const int32_t h = bitmap.height;
  const int32_t left = whole(area.x), top = whole(area.y), width = whole(area.width), height = whole(area.height);
  // Turns the area's top-down rows into the screen's upward ones: with a bitmap 100 high, top 10
  // and height 20 give y0 = 70 and y1 = 90. The wide sums are saturated, so extreme areas do not
  // wrap.
  BoundingBox clip = {left, pal::saturate32(int64_t{h} - top - height), pal::saturate32(int64_t{left} + width),
                      pal::saturate32(int64_t{h} - top)};
  BoundingBox all = {0, 0, bitmap.width, bitmap.height};
  BoundingBox_intersect(&clip, &all);
  // An area wholly outside the bitmap is a success that touches no pixel.
  if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1) return 0;
  // With a mask the region starts transparent, so the page's background colour is not used;
  // otherwise it is filled with that colour at full opacity.
  if ((flags & kFlagAlpha) && alpha != nullptr)
    err = Wasp_Screen_clearRectTransparent(screen.s, &clip);
  else
    err = Wasp_Screen_clearRgbRect(screen.s, background, 255, &clip);
  if (err != 0 || container == nullptr) return err;
  // The scale is 16.16 fixed point: a zoom of 1.5 becomes 98304.
  const int32_t scale = pal::saturate32(static_cast<int64_t>(std::llround(static_cast<double>(zoom) * 65536.0)));
  Wasp_Transform view = {scale, 0, 0, scale, 0, 0};
  Renderer_Target target = {screen.s, &clip, whole(area.originX), pal::saturate32(int64_t{h} - whole(area.originY))};
  return DisplayCont_draw(ctx, container, &view, &target, options);
}

// Banded drawing: the region drawn a band at a time into the band buffer and copied into the bitmap.
long renderBanded(WenaxContext *ctx, TaveloLib *lib, DisplayCont *container, const TaveloRender &r, uint32_t background,
                  const Renderer_Options *options) {
  const int32_t bytes = formatOf(r.bitmap.format).bytes;
  if (bytes == 0) return kBadArgument;
  // The region within the bitmap: the copies below must not leave the caller's rows.
  int32_t left = whole(r.area.x), top = whole(r.area.y);
  // The edges are summed before left and top are clamped, so an area starting at -10 with width 50
  // ends at 40 and not at 50.
  int64_t right = int64_t{left} + whole(r.area.width), bottom = int64_t{top} + whole(r.area.height);
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (right > r.bitmap.width) right = r.bitmap.width;
  if (bottom > r.bitmap.height) bottom = r.bitmap.height;
  if (right <= left || bottom <= top) return 0;
  const int32_t regionWidth = static_cast<int32_t>(right - left), regionHeight = static_cast<int32_t>(bottom - top);
  // Rounds the band's row up to an even number of pixels: a region 101 wide gets rows of 102,
  // which at 2 bytes a pixel is a stride of 204.
  const int64_t rowWidth = (int64_t{regionWidth} + 1) & ~int64_t{1};
  const int64_t stride = rowWidth * bytes;
  const int64_t rowsPerBand = kTaveloBandBufferBytes / stride;
  // A row wider than the whole buffer could never be drawn.
  if (rowsPerBand <= 0) return kBadArgument;
  // Allocated at the first banded request and kept in the library for later ones. Its contents
  // last only until the next band is drawn.
  if (lib->bandBuffer == nullptr) {
    lib->bandBuffer = Pal_Mem_malloc(kTaveloBandBufferBytes);
    if (lib->bandBuffer == nullptr) return kNoMemory;
  }
  // The band keeps its full height even when the last pass fills fewer rows; the area's height
  // limits what is cleared and drawn.
  TaveloBitmap band = {lib->bandBuffer, static_cast<int>(rowWidth), static_cast<int>(rowsPerBand),
                       static_cast<int>(stride), r.bitmap.format};
  for (int32_t done = 0; done < regionHeight;) {
    int32_t rows = static_cast<int32_t>(std::min<int64_t>(rowsPerBand, regionHeight - done));
    // The origin moves by the band's place in the bitmap, so the page continues seamlessly: with
    // top 50 and 40 rows already done, originY drops by 90.
    TaveloArea a = {r.area.originX - static_cast<float>(left),
                    r.area.originY - static_cast<float>(top + done),
                    0,
                    0,
                    static_cast<float>(regionWidth),
                    static_cast<float>(rows)};
    // The band has no mask, so the alpha flag is taken out. An error ends the loop with the
    // earlier bands already copied to the bitmap.
    if (long err =
            renderLayoutContainer(ctx, container, r.flags & ~kFlagAlpha, band, nullptr, a, r.zoom, background, options))
      return err;
    // Rows are copied singly because the two strides may differ, and only regionWidth pixels of
    // each, so the padding pixel never reaches the caller.
    for (int32_t y = 0; y < rows; ++y)
      std::memcpy(static_cast<uint8_t *>(r.bitmap.pixels) + int64_t{top + done + y} * r.bitmap.rowStride +
                      int64_t{left} * bytes,
                  static_cast<const uint8_t *>(lib->bandBuffer) + int64_t{y} * stride,
                  static_cast<size_t>(regionWidth) * bytes);
    done += rows;
  }
  return 0;
}

long draw(WenaxContext *ctx, TaveloRender *r) {
  Renderer_Options options;
  Renderer_initialiseOptions(ctx, &options, 1);
  // Succeeds without drawing or clearing, so the bitmap keeps its contents.
  if (r->layer == kTaveloLayerNone) return 0;
  if (r->layer == kTaveloLayerPageNoShapes) options.flags |= renderer_flag::kSkipShapes;
  Edr_Layout_Page *page = nullptr;
  if (long err = TaveloPage_layoutPage(r->page, Edr_Layout_Access_Read, &page)) return err;
  DisplayCont *base = Edr_Layout_getPageBase(page);
  // Negative layers that get this far draw the page's base; from 0 up the number picks a layer of
  // the page.
  DisplayCont *container = r->layer < 0 ? base : Edr_Layout_getPageLayer(page, r->layer);
  const Edr_Style_Color &c = base != nullptr ? base->background : Edr_Style_Color{};
  // Red goes in the lowest byte: r 0x12, g 0x34, b 0x56 give 0x563412.
  uint32_t background = c.r | uint32_t{c.g} << 8 | uint32_t{c.b} << 16;
  long err = 0;
  if (r->flags & kFlagBanded)
    err = renderBanded(ctx, r->page->document->library, container, *r, background, &options);
  else
    err = renderLayoutContainer(ctx, container, r->flags, r->bitmap, (r->flags & kFlagAlpha) ? &r->alpha : nullptr,
                                r->area, r->zoom, background, &options);
  // Reached after failed drawing too, so the read access taken above is given back either way.
  Edr_Layout_releasePage(page, Edr_Layout_Access_Read);
  return err;
}

void renderQueueFn(void *argument) {
  auto *q = static_cast<TaveloRenderQueue *>(argument);
  for (;;) {
    TaveloRender *r = nullptr;
    bool stopping = false, aborted = false;
    {
      pal::MutexGuard lock(&q->mutex);
      // Finished requests are still in the list, so the search goes by state and takes the first
      // queued one.
      for (TaveloRender *p = q->requests; p != nullptr; p = p->next)
        if (p->state == kStateQueued) {
          r = p;
          break;
        }
      // A stop asked for the request before belongs to it alone; one asked for this request from here on
      // sees it rendering and reaches the drawing.
      Pal_Thread_cancelShutdown();
      if (r != nullptr) {
        r->state = kStateRendering;
        aborted = r->aborted != 0;
      }
      stopping = q->stopping != 0;
    }
    // The thread leaves only when nothing is queued: after a stop, the remaining requests still
    // pass through below and complete with kStopped. One wake-up may cover several requests, since
    // the list is searched again before each wait.
    if (r == nullptr) {
      if (stopping) return;
      Pal_Thread_semaphoreWait(&q->work);
      continue;
    }
    long result = stopping || aborted ? kStopped : draw(q->context, r);
    // Runs on the render thread, outside the mutex and before the request counts as done. A
    // completion must therefore not wait for or destroy its own request, or another unfinished one
    // of this queue: this thread would be waiting for itself.
    if (r->completion != nullptr) r->completion(r->userData, static_cast<int>(result));
    {
      pal::MutexGuard lock(&q->mutex);
      r->state = kStateDone;
      r->result = static_cast<int32_t>(result);
    }
    Pal_Thread_semaphoreSignal(&r->done);
  }
}

long queueRequest(TaveloPage *page, int32_t flags, int32_t layer, const TaveloBitmap *bitmap, const TaveloBitmap *alpha,
                  const TaveloArea *area, TaveloRender_CompletionFn completion, void *userData, float zoom,
                  TaveloRender **out) {
  if (out == nullptr) return kBadArgument;
  *out = nullptr;
  if (page == nullptr || page->document == nullptr || page->document->library == nullptr || bitmap == nullptr ||
      area == nullptr || !validBitmap(*bitmap))
    return kBadArgument;
  TaveloRenderQueue *q = page->document->library->renderQueue;
  if (q == nullptr) return kBadArgument;
  // The mask must match the bitmap's width and height, though its format and stride may differ.
  if (alpha != nullptr && (!validBitmap(*alpha) || alpha->width != bitmap->width || alpha->height != bitmap->height))
    return kBadArgument;
  auto *r = static_cast<TaveloRender *>(Pal_Mem_calloc(1, sizeof(TaveloRender)));
  if (r == nullptr) return kNoMemory;
  if (Pal_Thread_semaphoreInit(q->context, &r->done, 0, 1) != 0) {
    Pal_Mem_free(r);
    return kNoMemory;
  }
  r->flags = flags | (alpha != nullptr ? kFlagAlpha : 0);
  r->page = page;
  r->layer = layer;
  // A NaN zoom becomes 0 here, because the later rounding to fixed point needs a number.
  r->zoom = zoom == zoom ? zoom : 0.0f;
  r->bitmap = *bitmap;
  if (alpha != nullptr) r->alpha = *alpha;
  r->area = *area;
  r->completion = completion;
  r->userData = userData;
  r->state = kStateQueued;
  r->queue = q;
  {
    // Appending at the tail keeps the list oldest first, which is the order the thread serves.
    pal::MutexGuard lock(&q->mutex);
    TaveloRender **tail = &q->requests;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = r;
  }
  Pal_Thread_semaphoreSignal(&q->work);
  *out = r;
  return 0;
}

}  // namespace

long TaveloRenderQueue_create(WenaxContext *ctx, TaveloRenderQueue **out) {
  if (out == nullptr) return kBadArgument;
  *out = nullptr;
  auto *q = static_cast<TaveloRenderQueue *>(Pal_Mem_calloc(1, sizeof(TaveloRenderQueue)));
  if (q == nullptr) return kNoMemory;
  q->context = ctx;
  long err = Pal_Thread_mutexInit(ctx, &q->mutex);
  if (err == 0) {
    q->mutexMade = 1;
    err = Pal_Thread_semaphoreInit(ctx, &q->work, 0, 1);
  }
  if (err == 0) {
    q->workMade = 1;
    // The thread may run before this call returns, so everything it uses, the context, mutex and
    // semaphore, is set up beforehand.
    err = Pal_Thread_create(ctx, &q->thread, kThreadPriority, renderQueueFn, q, kThreadName, kStackSize);
  }
  if (err != 0) {
    // The marks set so far limit the clean-up to what was made.
    TaveloRenderQueue_destroy(q);
    return err;
  }
  q->threadMade = 1;
  *out = q;
  return 0;
}

void TaveloRenderQueue_destroy(TaveloRenderQueue *q) {
  if (q == nullptr) return;
  if (q->threadMade) {
    {
      // The thread cancels pending shutdowns and reads this mark under one lock. It therefore
      // either sees the stop or has done its cancelling before the shutdown below, which then
      // still reaches the drawing.
      pal::MutexGuard lock(&q->mutex);
      q->stopping = 1;
    }
    Pal_Thread_shutdown(q->thread);
    Pal_Thread_semaphoreSignal(&q->work);
    // The shutdown reaches a drawing under way and the signal an idle wait; only after the join
    // may the semaphore and mutex go, since the thread uses both.
    Pal_Thread_join(q->thread);
  }
  if (q->workMade) Pal_Thread_semaphoreDestroy(&q->work);
  if (q->mutexMade) Pal_Thread_doMutexDestroy(&q->mutex);
  Pal_Mem_free(q);
}

long TaveloPage_render(TaveloPage *page, const TaveloBitmap *bitmap, const TaveloArea *area,
                       TaveloRender_CompletionFn completion, void *userData, TaveloRender **out, float zoom) {
  return queueRequest(page, 0, kTaveloLayerPage, bitmap, nullptr, area, completion, userData, zoom, out);
}

// Differs from a plain render only in drawing through the band buffer. A format or row width that
// banding cannot take shows up as the request's result, not as this call's return value.
long TaveloPage_update(TaveloPage *page, const TaveloBitmap *bitmap, const TaveloArea *area,
                       TaveloRender_CompletionFn completion, void *userData, TaveloRender **out, float zoom) {
  return queueRequest(page, kFlagBanded, kTaveloLayerPage, bitmap, nullptr, area, completion, userData, zoom, out);
}

long TaveloPage_renderLayer(TaveloPage *page, int layer, const TaveloBitmap *bitmap, const TaveloArea *area,
                            TaveloRender_CompletionFn completion, void *userData, float zoom, TaveloRender **out) {
  return queueRequest(page, 0, layer, bitmap, nullptr, area, completion, userData, zoom, out);
}

// With a null alphaBitmap this does the same as rendering the layer without a mask.
long TaveloPage_renderLayerAlpha(TaveloPage *page, int layer, const TaveloBitmap *bitmap,
                                 const TaveloBitmap *alphaBitmap, const TaveloArea *area,
                                 TaveloRender_CompletionFn completion, float zoom, void *userData, TaveloRender **out) {
  return queueRequest(page, 0, layer, bitmap, alphaBitmap, area, completion, userData, zoom, out);
}

// A queued request will complete with kStopped undrawn, a rendering one has its thread asked to
// shut down, and for a finished one nothing changes but the mark.
void TaveloRender_abort(TaveloRender *r) {
  if (r == nullptr) return;
  pal::MutexGuard lock(&r->queue->mutex);
  r->aborted = 1;
  // Asked only while this request is the one being drawn, so that another request's drawing is not
  // stopped. Holding the mutex keeps the state from changing in between.
  if (r->state == kStateRendering) Pal_Thread_shutdown(r->queue->thread);
}

long TaveloRender_waitUntilComplete(TaveloRender *r) {
  if (r == nullptr) return 0;
  for (;;) {
    {
      pal::MutexGuard lock(&r->queue->mutex);
      // The state decides, not the signal, so a call after completion returns the stored result at
      // once.
      if (r->state == kStateDone) return r->result;
    }
    Pal_Thread_semaphoreWait(&r->done);
  }
}

void TaveloRender_destroy(TaveloRender *r) {
  if (r == nullptr) return;
  // Aborting first shortens the wait, which is needed because the render thread works on the
  // request until it is done. The call can therefore block.
  TaveloRender_abort(r);
  TaveloRender_waitUntilComplete(r);
  TaveloRenderQueue *q = r->queue;
  {
    pal::MutexGuard lock(&q->mutex);
    // Walking the links rather than the requests lets the head be removed like any other entry.
    for (TaveloRender **link = &q->requests; *link != nullptr; link = &(*link)->next)
      if (*link == r) {
        *link = r->next;
        break;
      }
  }
  Pal_Thread_semaphoreDestroy(&r->done);
  Pal_Mem_free(r);
}
