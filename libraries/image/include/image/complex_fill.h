// Complex fills: the bitmaps that a figure's colour or alpha is drawn from when they must be built for the
// area being drawn (a picture repeated as tiles or stretched, a nine-patch, a gradient), and the cache
// handles through which a fill reuses what it made last time. The bitmaps live in the image cache while
// nobody draws from them; a later request for the same position reuses one, and a request for a part of it
// gets a header over its pixels without a copy.
//
// The create and destroy operations have the shape of a figure's maker and releaser (wasp/figure.h): the
// fill record is the user data, the area is the clip box in and the box the bitmap covers out, and the box
// is the figure's whole device box. The renderer fills a record for one drawing of a figure and
// invalidates its handle once the figure is drawn.
#pragma once

#include <cstdint>

#include "image/cache.h"
#include "wasp/types.h"

struct WenaxContext;
struct Wasp_Bitmap;
struct Wasp_Screen;
struct ComplexFill_CacheHandle;

// Kinds of fill bitmap, the slots of the eviction table.
constexpr uint32_t ComplexFill_Kind_TiledColour = 0;
constexpr uint32_t ComplexFill_Kind_TiledAlpha = 1;
constexpr uint32_t ComplexFill_Kind_GradientColour = 2;
constexpr uint32_t ComplexFill_Kind_GradientAlpha = 3;
constexpr uint32_t ComplexFill_Kind_PatchColour = 4;
constexpr uint32_t ComplexFill_Kind_PatchAlpha = 5;
constexpr uint32_t ComplexFill_Kind_Count = 6;

constexpr uint32_t ComplexFill_Handle_Cached = 0x1;  // in the image cache; cleared when evicted
constexpr uint32_t ComplexFill_Handle_View = 0x2;    // the bitmap is a header over the source's own pixels

// Picture fill flags.
constexpr uint32_t ComplexFill_Flag_FilterTurned = 0x1;  // smooth unless the transform is a plain flip
constexpr uint32_t ComplexFill_Flag_ScaleCopy = 0x4;     // one stretched copy may be scaled directly

// A handle whose misses in a row pass this is no longer cached: its position keeps changing.
constexpr int32_t ComplexFill_MaxMisses = 3;
constexpr int32_t ComplexFill_MissLimit = 4;  // the count stops here

// The resolution every fill bitmap is made at.
constexpr int32_t ComplexFill_BitmapResolution = 100;

struct ComplexFill_CacheHandle {
  ImageCache_Entry header;  // its eviction operation is do_evict
  WenaxContext *context;
  Wasp_Bitmap *bitmap;  // owned through the cache; null once evicted or when the caller owns it
  uint32_t kind;
  uint32_t flags;
  // The position the bitmap was made for.
  int32_t a, b, c, d;  // the matrix, 16.16
  int32_t tx, ty;      // the translation, device pixels
  int32_t x, y;        // the box origin relative to the device origin
  int32_t width, height;
  // Picture fills.
  int32_t tileMode;
  int32_t needsFiltering;
  int32_t missCount;  // 0 to ComplexFill_MissLimit
  // Gradient fills: the translation in device pixels.
  int32_t deviceX, deviceY;
  // Nine-patch fills: the borders {left, right, top, bottom} and the target size used.
  int32_t borders[4];
  int32_t limitWidth, limitHeight;
};

// The picture of a fill: getSource gives a bitmap (the alpha bitmap when wantAlpha is set, which may be
// null when the picture has none); releaseSource gives it back.
typedef long (*ComplexFill_GetSourceFn)(void *data, Wasp_Bitmap **bitmap, int32_t wantAlpha);
typedef void (*ComplexFill_ReleaseSourceFn)(void *data, Wasp_Bitmap *bitmap, int32_t wantAlpha);

// A picture fill (kinds 0 and 1).
struct ComplexFill_Picture {
  ComplexFill_CacheHandle *handle;  // null at first
  ComplexFill_GetSourceFn getSource;
  ComplexFill_ReleaseSourceFn releaseSource;
  void *data;
  int32_t baseResolution;           // the renderer passes 0x10000
  const Wasp_Transform *transform;  // null for the identity
  WenaxContext *context;
  int32_t resolutionScaling;
  int32_t tileMode;  // non-zero mirrors every second copy
  int32_t noDirect;  // 1 forbids handing out a view of the source
  uint32_t flags;
  const BoundingBox *clip;  // optional, device pixels
  Wasp_Bitmap *heldSource;  // held for a view until destroy
  int32_t heldAlpha;
};

// A nine-patch fill (kinds 4 and 5).
struct ComplexFill_NinePatchFill {
  ComplexFill_CacheHandle *handle;
  ComplexFill_GetSourceFn getSource;
  ComplexFill_ReleaseSourceFn releaseSource;
  void *data;
  int32_t baseResolution;
  const Wasp_Transform *transform;
  WenaxContext *context;
  const BoundingBox *clip;
  Wasp_Bitmap *heldSource;
  int32_t heldAlpha;
  int32_t left, right, top, bottom;  // borders in source pixels
  int32_t width, height;             // the target size in source pixels
};

// What the gradient fill bitmaps add: their eviction operations. A slot left null frees the handle's bitmap
// the way every other kind does.
struct ComplexFill_GradientOps {
  void (*evictColour)(WenaxContext *ctx, ComplexFill_CacheHandle *handle);
  void (*evictAlpha)(WenaxContext *ctx, ComplexFill_CacheHandle *handle);
};
// Installs the process's table (a copy is kept); null restores the empty one.
void ComplexFill_setGradientOps(const ComplexFill_GradientOps *ops);

// Starts the image cache, the scaler tables and the fills' state record; what was started is undone on
// failure (1 for memory).
long ComplexFill_initialise(WenaxContext *ctx);
// Stops what initialise started; nothing when it was not started.
void ComplexFill_finalise(WenaxContext *ctx);

// Prepares the handle's cache header with do_evict.
void ComplexFill_clearImageCacheEntry(ComplexFill_CacheHandle *handle);
// Puts the handle into the cache with one reference for the caller; 1 cached, 0 refused (the handle's
// bitmap pointer is then cleared and the bitmap stays with the caller).
int ComplexFill_encache(WenaxContext *ctx, uint32_t kind, ComplexFill_CacheHandle *handle, uint32_t size);
// The cache's eviction operation of every handle.
void do_evict(WenaxContext *ctx, ImageCache_Entry *entry);
// Takes the handle out of the cache, frees its bitmap and the handle; null is ignored.
void ComplexFill_CacheHandle_invalidate(ComplexFill_CacheHandle *handle);

// Makers. The colour ones report the best format for the screen's; the alpha ones make g8 and may make
// nothing (full opacity) when the picture has no alpha. 19 when the picture gives no colour bitmap.
long ComplexFill_BitmapTiled_create(void *fill, int32_t *format, Wasp_Bitmap **bitmap, BoundingBox *area,
                                    const BoundingBox *box, int32_t originX, int32_t originY, Wasp_Screen *screen,
                                    int32_t resolution);
long ComplexFill_AlphaTiled_create(void *fill, int32_t *format, Wasp_Bitmap **bitmap, BoundingBox *area,
                                   const BoundingBox *box, int32_t originX, int32_t originY, Wasp_Screen *screen,
                                   int32_t resolution);
long ComplexFill_Bitmap9Patch_create(void *fill, int32_t *format, Wasp_Bitmap **bitmap, BoundingBox *area,
                                     const BoundingBox *box, int32_t originX, int32_t originY, Wasp_Screen *screen,
                                     int32_t resolution);
long ComplexFill_Alpha9Patch_create(void *fill, int32_t *format, Wasp_Bitmap **bitmap, BoundingBox *area,
                                    const BoundingBox *box, int32_t originX, int32_t originY, Wasp_Screen *screen,
                                    int32_t resolution);
// Releasers: a held source goes back, the handle's own bitmap or a header over its pixels gives its
// reference back, any other bitmap is freed.
void ComplexFill_BitmapTiled_destroy(void *fill, Wasp_Bitmap *bitmap);
void ComplexFill_AlphaTiled_destroy(void *fill, Wasp_Bitmap *bitmap);
void ComplexFill_Bitmap9Patch_destroy(void *fill, Wasp_Bitmap *bitmap);
void ComplexFill_Alpha9Patch_destroy(void *fill, Wasp_Bitmap *bitmap);

// The eviction operations: each frees the handle's bitmap (with its pixels when owned) and clears it.
void ComplexFill_TiledBitmap_evict(WenaxContext *ctx, ComplexFill_CacheHandle *handle);
void ComplexFill_TiledAlpha_evict(WenaxContext *ctx, ComplexFill_CacheHandle *handle);
void ComplexFill_PatchBitmap_evict(WenaxContext *ctx, ComplexFill_CacheHandle *handle);
void ComplexFill_PatchAlpha_evict(WenaxContext *ctx, ComplexFill_CacheHandle *handle);

// The internal makers behind the create operations, for a box already held to the screen; the nine-patch
// one makes alpha for format 1.
long ComplexFill_Internal_create(ComplexFill_Picture *fill, int32_t format, Wasp_Bitmap **bitmap, BoundingBox *area,
                                 const BoundingBox *box, int32_t originX, int32_t originY, int32_t resolution,
                                 int32_t alpha);
long ComplexFill_9Patch_create(ComplexFill_NinePatchFill *fill, int32_t format, Wasp_Bitmap **bitmap, BoundingBox *area,
                               const BoundingBox *box, int32_t originX, int32_t originY, int32_t resolution);

// The orientation code of one copy under a quarter-turn or axis-aligned matrix: bits 0 and 1 the quarter
// turns, bit 2 the mirror, as the scaler reads them.
uint32_t ComplexFill_orientation(const Wasp_Transform *t);
