// Complex fills: cache handles in the image cache, and the tiled, stretched and nine-patch fill bitmaps.
#include "image/complex_fill.h"
#include "image/gradient_bitmap.h"
#include "complex_fill_internal.h"

#include "image/cache.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "wasp/bbox.h"
#include "wasp/bitmap.h"
#include "wasp/errors.h"
#include "wasp/pixel.h"
#include "wasp/scaler.h"
#include "wasp/screen.h"
#include "wasp/tile.h"
#include "wasp/transform.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

// The fills' share of the engine context.
struct ComplexFill_State {
  // Set by Scaler_initialise and handed back to Scaler_finalise, so it lives exactly as long as
  // this state does.
  int32_t *scalerToken;
};

namespace {

using complex_fill::CacheLock;
using complex_fill::clampToInt32;
using complex_fill::sameMatrix;
using complex_fill::within;

// Clears the pointer after destroying. A null bitmap in a live handle means "evicted or never
// kept", which lookUp answers with Remake.
void freeBitmap(ComplexFill_CacheHandle *handle) {
  if (handle == nullptr) return;
  Wasp_Bitmap_destroy(handle->bitmap);
  handle->bitmap = nullptr;
}

using EvictFn = void (*)(WenaxContext *, ComplexFill_CacheHandle *);

// Slot = kind.
constexpr EvictFn _evict[ComplexFill_Kind_Count] = {
    ComplexFill_TiledBitmap_evict, ComplexFill_TiledAlpha_evict,  ComplexFill_LinearBitmap_evict,
    ComplexFill_LinearAlpha_evict, ComplexFill_PatchBitmap_evict, ComplexFill_PatchAlpha_evict,
};

// A kind outside the table still has its bitmap destroyed. The table is indexed by kind, so its
// order must follow the ComplexFill_Kind values.
void evictKind(WenaxContext *ctx, ComplexFill_CacheHandle *handle) {
  if (handle->kind < ComplexFill_Kind_Count)
    _evict[handle->kind](ctx, handle);
  else
    freeBitmap(handle);
}

ComplexFill_CacheHandle *handleOf(ImageCache_Entry *entry) {
  // The cache only knows the header, so an entry pointer can be cast back to its handle only while
  // the header is the first member. The assertion stops the build if a field is put before it.
  static_assert(offsetof(ComplexFill_CacheHandle, header) == 0);
  return reinterpret_cast<ComplexFill_CacheHandle *>(entry);
}

// Boxes are half open, so equal edges already mean empty: x from 5 to 5 holds no pixel.
bool emptyBox(const BoundingBox &b) { return b.x1 <= b.x0 || b.y1 <= b.y0; }

// Whether the handle's bitmap is the pixels a header handed out lies over.
bool insideHandle(const ComplexFill_CacheHandle *h, const Wasp_Bitmap *b) {
  // A header that owns its pixels cannot be a view into the handle's block. Otherwise the first
  // pixel decides: it must lie in the stride * height bytes that start at the handle's pixels.
  if (h == nullptr || h->bitmap == nullptr || b->ownsPixels || h->bitmap->pixels == nullptr) return false;
  const uint8_t *start = h->bitmap->pixels;
  const uint8_t *end = start + int64_t{h->bitmap->stride} * h->bitmap->height;
  return b->pixels >= start && b->pixels < end;
}

// What every fill kind shares of the release.
void releaseFill(ComplexFill_CacheHandle *handle, Wasp_Bitmap **held, int32_t heldAlpha,
                 ComplexFill_ReleaseSourceFn releaseSource, void *data, Wasp_Bitmap *bitmap) {
  // The source is held only when the last create handed out a view of its pixels. Clearing the
  // pointer afterwards keeps a second call from releasing the same source twice.
  if (*held != nullptr) {
    if (releaseSource != nullptr) releaseSource(data, *held, heldAlpha);
    *held = nullptr;
  }
  if (bitmap == nullptr) return;
  // The handle's own bitmap stays in the cache; only the reference that create left on it is given
  // back.
  if (handle != nullptr && bitmap == handle->bitmap) {
    ImageCache_removeReference(handle->context, &handle->header);
  } else if (insideHandle(handle, bitmap)) {
    // A part view has a header of its own, made by lookUp for this one drawing, so the header is
    // destroyed. The pixels under it belong to the handle, whose reference is dropped as well.
    Wasp_Bitmap_destroy(bitmap);
    ImageCache_removeReference(handle->context, &handle->header);
  } else {
    // Reached when the handle did not keep the bitmap: too many misses, a refused cache entry, or
    // no memory for a handle. The drawing then owns it alone.
    Wasp_Bitmap_destroy(bitmap);
  }
}

// The parts common to the picture and nine-patch records.
struct FillView {
  // Points at the fill record's own handle field, so that createFill and lookUp can replace or
  // clear it there. heldSource and heldAlpha work the same way.
  ComplexFill_CacheHandle **handle;
  ComplexFill_GetSourceFn getSource;
  ComplexFill_ReleaseSourceFn releaseSource;
  void *data;
  int32_t baseResolution;
  const Wasp_Transform *transform;
  WenaxContext *context;
  const BoundingBox *clip;
  Wasp_Bitmap **heldSource;
  int32_t *heldAlpha;
  // Takes effect only together with a baseResolution above zero; otherwise the transform is used
  // unscaled, with its translation rounded to whole pixels.
  bool resolutionScaling;
  // Picture fills only.
  int32_t tileMode;
  // Nonzero rules out both handing out the source's own pixels and the unscaled pixel transfer.
  int32_t noDirect;
  uint32_t flags;
  // Nine-patch fills only.
  bool patch;
  // Already fitted to the target size by fitBorders. They are also part of the cache key, so a
  // change to one makes lookUp miss.
  int32_t borders[4];  // left, right, top, bottom
  int32_t limitWidth, limitHeight;
};

// Scales the transform to device pixels: the matrix by resolution / base and the translation to whole
// pixels.
void scaleToDevice(Wasp_Transform *t, int64_t resolution, int64_t base) {
  // The factor is 16.16: resolution 144 over base 72 gives 131072, or 2.0. The product is formed
  // in 64 bits and clamped before it is narrowed.
  int32_t factor = clampToInt32(resolution * 65536 / base);
  Wasp_Transform_scale(t, clampToInt32(int64_t{factor} * 256));
  // The translation must be read between the two scalings, while it still carries the extra factor
  // of 256. The second scaling takes that factor out of the matrix again, and the shifts below
  // take it out of the translation, rounding down.
  int32_t tx = t->tx, ty = t->ty;  // 24.8 pixels
  Wasp_Transform_scale(t, 256);
  t->tx = tx >> 8;
  t->ty = ty >> 8;
}

// True for an unscaled picture, mirrored or not: a and d are plus or minus 1.0 in 16.16 and
// nothing is turned. Widening to 64 bits keeps abs defined for the smallest int32.
bool isPlainFlip(const Wasp_Transform &t) {
  return std::abs(int64_t{t.a}) == 0x10000 && t.b == 0 && t.c == 0 && std::abs(int64_t{t.d}) == 0x10000;
}

// Where one copy of the source lands (device pixels relative to the page origin, y up).
BoundingBox copyBox(const Wasp_Transform &t, int32_t w, int32_t h) {
  // Each span is one source edge pushed through the 16.16 matrix, and the shift rounds down. A
  // negative span moves the low side instead of the high one: a = -1.0, w = 10 and tx = 10 give x
  // from 0 to 10.
  auto span = [](int64_t m, int32_t n) { return (m * n) >> 16; };
  int64_t xw = span(t.a, w), xh = span(t.c, h), yw = span(t.b, w), yh = span(t.d, h);
  int64_t x0 = int64_t{t.tx} + std::min<int64_t>(0, xw) + std::min<int64_t>(0, xh);
  int64_t x1 = int64_t{t.tx} + std::max<int64_t>(0, xw) + std::max<int64_t>(0, xh);
  int64_t y0 = int64_t{t.ty} + std::min<int64_t>(0, yw) + std::min<int64_t>(0, yh);
  int64_t y1 = int64_t{t.ty} + std::max<int64_t>(0, yw) + std::max<int64_t>(0, yh);
  return {clampToInt32(x0), clampToInt32(y0), clampToInt32(x1), clampToInt32(y1)};
}

// Whether the copy covers the box, allowing it to fall short by one pixel on a side, which it is then grown
// by.
bool coversGrowing(BoundingBox *copy, const BoundingBox &box) {
  // Works on a copy, so the caller's box keeps its size when the answer is no. Only a gap of
  // exactly one pixel is closed: for a box from 0 to 100, a copy from 1 to 99 grows to 0 to 100,
  // while one from 2 to 99 fails.
  BoundingBox c = *copy;
  if (c.x0 == box.x0 + 1) --c.x0;
  if (c.y0 == box.y0 + 1) --c.y0;
  if (c.x1 == box.x1 - 1) ++c.x1;
  if (c.y1 == box.y1 - 1) ++c.y1;
  if (!within(box, c)) return false;
  *copy = c;
  return true;
}

// The key a fill is looked up by. It is built from the request alone, before any source is
// fetched, so a hit never calls getSource.
struct Position {
  Wasp_Transform t;
  int32_t x, y, width, height;  // the box relative to the page origin
  int32_t needsFiltering;
};

// Where the handle's box and the new one lie relative to the picture's translation.
BoundingBox relativeBox(int64_t x, int64_t y, int64_t w, int64_t h, int64_t tx, int64_t ty) {
  // Taking off the translation lets a fill that moves together with its box still match: x = 50
  // with tx = 20 and x = 55 with tx = 25 both start at 30.
  return {clampToInt32(x - tx), clampToInt32(y - ty), clampToInt32(x - tx + w), clampToInt32(y - ty + h)};
}

// Done and View leave a reference on the handle, except when Done comes with an error. Miss and
// Remake leave the fill without a handle.
enum class Lookup { Miss, Done, View, Remake };

// Looks the new position up in the fill's handle. Done: a bitmap was handed out (the handle's own or a
// header over it). View: the handle's view is to be re-pointed. Remake: same position, evicted. Miss: the
// handle was invalidated, and missCount is what the new handle starts from.
Lookup lookUp(FillView &f, const Position &p, int32_t format, Wasp_Bitmap **out, int32_t *missCount, long *error) {
  ComplexFill_CacheHandle *h = *f.handle;
  *missCount = 0;
  if (h == nullptr) return Lookup::Miss;
  Lookup result = Lookup::Miss;
  {
    CacheLock lock(h->context);
    // Taken before the handle is inspected. On success it is kept and becomes the drawing's
    // reference, which releaseFill gives back; the other ways out must drop it again.
    ImageCache_addReferenceLocked(h->context, &h->header);
    // The translation is not tested here, since it enters through the two relative boxes below.
    bool match = sameMatrix(h, p.t) && h->tileMode == f.tileMode && h->needsFiltering == p.needsFiltering;
    if (f.patch)
      match = match && h->borders[0] == f.borders[0] && h->borders[1] == f.borders[1] &&
              h->borders[2] == f.borders[2] && h->borders[3] == f.borders[3] && h->limitWidth == f.limitWidth &&
              h->limitHeight == f.limitHeight;
    // A bitmap of another format (a screen of another kind) cannot serve.
    if (match && h->bitmap != nullptr && (h->flags & ComplexFill_Handle_View) == 0 && h->bitmap->format != format)
      match = false;
    BoundingBox mine = relativeBox(p.x, p.y, p.width, p.height, p.t.tx, p.t.ty);
    BoundingBox theirs = relativeBox(h->x, h->y, h->width, h->height, h->tx, h->ty);
    if (match && mine.x0 == theirs.x0 && mine.y0 == theirs.y0 && mine.x1 == theirs.x1 && mine.y1 == theirs.y1) {
      // An exact repeat ends the run of misses, even if the bitmap is gone.
      h->missCount = 0;
      if (h->bitmap == nullptr) {
        // Falls through to the removal below with missCount still 0, so the remade bitmap is
        // offered to the cache again.
        result = Lookup::Remake;
      } else if (h->flags & ComplexFill_Handle_View) {
        // The view's header survives, but the source was given back after the last drawing.
        // createFill must fetch the source again and point the header at its pixels.
        return Lookup::View;
      } else {
        // Marks the entry as used while the lock is still held.
        ImageCache_touchLocked(h->context, &h->header);
        *out = h->bitmap;
        return Lookup::Done;
      }
    } else if (match && h->bitmap != nullptr && (h->flags & ComplexFill_Handle_View) == 0 && within(mine, theirs)) {
      // A part of the cached bitmap.
      Wasp_Bitmap *part = nullptr;
      *error = complex_fill::viewOfPart(h->bitmap, theirs, mine, p.width, p.height, &part);
      if (*error == 0) {
        h->missCount = 0;
        ImageCache_touchLocked(h->context, &h->header);
        *out = part;
        return Lookup::Done;
      }
      // The view could not be made. The reference is returned and the handle kept; Done with
      // *error set makes createFill return that error.
      ImageCache_removeReferenceLocked(h->context, &h->header);
      return Lookup::Done;
    }
    // The count passes from each discarded handle to its successor and stops at the limit, so it
    // cannot overflow however long a fill keeps moving.
    if (result == Lookup::Miss) *missCount = std::min(h->missCount + 1, ComplexFill_MissLimit);
    ImageCache_removeReferenceLocked(h->context, &h->header);
  }
  // Must come after the reference is dropped and outside the lock's scope, because invalidate
  // takes the lock itself and frees the handle.
  ComplexFill_CacheHandle_invalidate(h);
  *f.handle = nullptr;
  return result;
}

// The scaler cores for a source and output format, or null.
const Scaler_Cores *scalerCores(int32_t sourceFormat, int32_t format, bool alpha) {
  // Null is not an error: createFill then falls back to the tiler, which converts the source's
  // format first if it has to.
  if (alpha)
    return sourceFormat == Wasp_Format_G8 && format == Wasp_Format_G8 ? &Scaler_Cores_g8_Interpolated : nullptr;
  if (sourceFormat != Wasp_Format_B5G6R5 && sourceFormat != Wasp_Format_B5G6R5Alt) return nullptr;
  if (format == Wasp_Format_B4G4R4X4) return &Scaler_Cores_b5g6r5_to_b4g4r4x4_Interpolated;
  if (format == Wasp_Format_B5G6R5 || format == Wasp_Format_B5G6R5Alt) return &Scaler_Cores_b5g6r5_Interpolated;
  return nullptr;
}

// One stretched copy drawn at (column, row from the top) of the output, which it covers.
long scaleCopy(const Wasp_Bitmap *source, Wasp_Bitmap *out, const Scaler_Cores *cores, uint32_t orientation,
               int32_t copyWidth, int32_t copyHeight, int32_t column, int32_t row) {
  Scaler_Params params = {};
  params.source = source->pixels;
  params.sourceWidth = static_cast<uint32_t>(source->width);
  params.sourceHeight = static_cast<uint32_t>(source->height);
  params.sourceStride = source->stride;
  params.scaledWidth = static_cast<uint32_t>(copyWidth);
  params.scaledHeight = static_cast<uint32_t>(copyHeight);
  // The window is the output seen from the scaled copy, hence the sign change: a copy that starts
  // 30 pixels left of the box has column -30 and is read from its pixel 30 on.
  params.windowX = -column;
  params.windowY = -row;
  params.windowWidth = static_cast<uint32_t>(out->width);
  params.windowHeight = static_cast<uint32_t>(out->height);
  params.destination = out->pixels;
  params.destinationStride = out->stride;
  params.flags = orientation;
  params.cores = cores;
  return Scaler_scale(&params, nullptr);
}

// Looks the position up, fetches the source only if that fails, then takes the cheapest way that
// fits: view, single copy or tiling. heldSource is cleared on entry, so the bitmap from the
// previous create has to be released before the next one. On success *area becomes the box that
// *bitmap covers.
long createFill(FillView &f, int32_t format, Wasp_Bitmap **bitmap, BoundingBox *area, const BoundingBox *box,
                int32_t originX, int32_t originY, int32_t resolution, bool alpha, uint32_t kind) {
  if (bitmap == nullptr || area == nullptr || box == nullptr || f.getSource == nullptr) return Wasp_Err_BadArgument;
  *bitmap = nullptr;
  *f.heldSource = nullptr;
  // The clip narrows this copy only; *area keeps what the caller asked for, and both are tested
  // before a view is chosen.
  BoundingBox wanted = *area;
  if (f.clip != nullptr) BoundingBox_intersect(&wanted, f.clip);
  if (emptyBox(*box)) return Wasp_Err_BadArgument;
  if (Pixel_getSize(format) == 0) return Wasp_Err_BadPixelFormat;

  Position p;
  p.t = f.transform != nullptr ? *f.transform : *Wasp_Transform_getId();
  int32_t needsFiltering = 0;
  // Judged on the fill's own matrix, before the resolution is applied, so scaling to the device
  // alone does not call for filtering.
  if (!f.patch && (f.flags & ComplexFill_Flag_FilterTurned)) needsFiltering = isPlainFlip(p.t) ? 0 : 1;
  p.needsFiltering = needsFiltering;
  bool scaling = f.resolutionScaling && f.baseResolution > 0;
  if (scaling) {
    scaleToDevice(&p.t, resolution, f.baseResolution);
  } else {
    // Unscaled transforms carry a 24.8 translation; the tiler places in whole pixels.
    p.t.tx = clampToInt32((int64_t{p.t.tx} + 128) >> 8);
    // Adding 128 rounds to the nearest pixel: 384, which is 1.5, becomes 2, and 300 becomes 1.
    p.t.ty = clampToInt32((int64_t{p.t.ty} + 128) >> 8);
  }
  // Page-relative coordinates keep the key the same when the page and the box move over the screen
  // together.
  p.x = clampToInt32(int64_t{box->x0} - originX);
  p.y = clampToInt32(int64_t{box->y0} - originY);
  p.width = clampToInt32(int64_t{box->x1} - box->x0);
  p.height = clampToInt32(int64_t{box->y1} - box->y0);
  const BoundingBox deviceBox = *box;

  int32_t missCount = 0;
  long err = 0;
  ComplexFill_CacheHandle *reused = nullptr;
  switch (lookUp(f, p, format, bitmap, &missCount, &err)) {
    case Lookup::Done:
      // err is set here only when a part view failed, in which case no reference is held.
      if (err != 0) return err;
      *area = deviceBox;
      return 0;
    case Lookup::View:
      reused = *f.handle;  // holds a reference
      break;
    case Lookup::Remake:
    case Lookup::Miss:
      break;
  }
  auto dropReused = [&]() {
    if (reused == nullptr) return;
    // The reference goes first, because invalidate frees the handle. Each failure before a new
    // bitmap exists has to come through here, or the fill would keep a view with a reference
    // nobody returns.
    ImageCache_removeReference(reused->context, &reused->header);
    ComplexFill_CacheHandle_invalidate(reused);
    *f.handle = nullptr;
    reused = nullptr;
  };

  Wasp_Bitmap *source = nullptr;
  err = f.getSource(f.data, &source, alpha ? 1 : 0);
  // A colour fill must have a picture. For alpha a null source is an answer: the function returns
  // 0 with *bitmap null.
  if (err == 0 && source == nullptr && !alpha) err = Wasp_Err_NotFound;
  if (err != 0 || source == nullptr) {
    dropReused();
    return err;
  }
  auto release = [&]() {
    if (source != nullptr && f.releaseSource != nullptr) f.releaseSource(f.data, source, alpha ? 1 : 0);
    // Nulling makes a second call do nothing. The view path uses the same trick to keep the source
    // past this function.
    source = nullptr;
  };
  if (source->width <= 0 || source->height <= 0 || source->pixels == nullptr) {
    release();
    dropReused();
    return Wasp_Err_BadArgument;
  }

  // The matrix drawn with; the handle keeps the one looked up with, so that the next drawing matches.
  Wasp_Transform dt = p.t;
  // A source at another resolution needs another matrix to keep its size on the page. With base
  // 72, device 144 and a source at 144, the lookup matrix is doubled but the source is drawn at
  // 1.0. The translation stays that of p.t.
  if (scaling && source->resolution != 0 && source->resolution != f.baseResolution) {
    Wasp_Transform m = f.transform != nullptr ? *f.transform : *Wasp_Transform_getId();
    scaleToDevice(&m, resolution, source->resolution);
    dt.a = m.a;
    dt.b = m.b;
    dt.c = m.c;
    dt.d = m.d;
  }

  // The box relative to the page origin, y up; the copy in the same frame.
  const BoundingBox boxRel = {p.x, p.y, clampToInt32(int64_t{p.x} + p.width), clampToInt32(int64_t{p.y} + p.height)};
  const BoundingBox areaRel = {clampToInt32(int64_t{wanted.x0} - originX), clampToInt32(int64_t{wanted.y0} - originY),
                               clampToInt32(int64_t{wanted.x1} - originX), clampToInt32(int64_t{wanted.y1} - originY)};
  enum class Path { Tiled, View, Copy } path = Path::Tiled;
  BoundingBox copy = {};
  uint32_t orientation = 0;
  // With both pairs of terms present the copy is slanted and does not fill its bounding box, so
  // neither a view nor a single scaled copy can stand for it, and the tiler draws it.
  bool turned = dt.b != 0 || dt.c != 0, straight = dt.a != 0 || dt.d != 0;
  if (!f.patch && !(turned && straight)) {
    copy = copyBox(dt, source->width, source->height);
    bool unscaled = dt.a == 0x10000 && dt.d == 0x10000 && !turned;
    // The figure reads the whole area it asked for, whatever the fill's own clip keeps of it.
    const BoundingBox askedRel = {clampToInt32(int64_t{area->x0} - originX), clampToInt32(int64_t{area->y0} - originY),
                                  clampToInt32(int64_t{area->x1} - originX), clampToInt32(int64_t{area->y1} - originY)};
    if (unscaled && !f.noDirect && !emptyBox(areaRel) && within(areaRel, copy) && within(askedRel, copy) &&
        source->format == format) {
      // Needs matching format, no scaling or turning, and the whole asked area inside one copy,
      // since a view has no pixels beyond the source.
      path = Path::View;
    } else if (coversGrowing(&copy, boxRel) && (f.flags & ComplexFill_Flag_ScaleCopy) && source->width >= 2 &&
               source->height >= 2) {
      // The box, not only the area, must be covered: the bitmap may be handed out again for another area.
      orientation = ComplexFill_orientation(&dt);
      path = Path::Copy;
    }
  }
  // The old handle describes a view, and the other paths make a bitmap of their own, which needs a
  // new handle.
  if (reused != nullptr && path != Path::View) dropReused();

  Wasp_Bitmap *out = nullptr;
  uint32_t charged = 0;
  bool view = false;
  if (path == Path::View) {
    // The source's own pixels, held until destroy.
    if (reused != nullptr) {
      // Re-points the header the handle already has. The handle, its place in the cache and the
      // reference from lookUp all stay, which is why this case returns without making a new
      // handle.
      Wasp_Bitmap_alterFromPaddedBlock(reused->bitmap, source->width, source->height, source->format,
                                       source->resolution > 0 ? source->resolution : ComplexFill_BitmapResolution,
                                       source->pixels, source->stride);
      out = reused->bitmap;
    } else {
      err = Wasp_Bitmap_createFromPaddedBlock(
          &out, source->width, source->height, source->format,
          source->resolution > 0 ? source->resolution : ComplexFill_BitmapResolution, source->pixels, source->stride);
      if (err != 0) {
        release();
        return err;
      }
    }
    *f.heldSource = source;
    *f.heldAlpha = alpha ? 1 : 0;
    // Ownership has passed to heldSource, and releaseFill gives it back after the drawing. The
    // pixels must stay valid until then.
    source = nullptr;
    view = true;
    // A token charge, since the pixels belong to the source and not to the cache.
    charged = 1;
    *area = {clampToInt32(int64_t{copy.x0} + originX), clampToInt32(int64_t{copy.y0} + originY),
             clampToInt32(int64_t{copy.x1} + originX), clampToInt32(int64_t{copy.y1} + originY)};
    if (reused != nullptr) {
      *bitmap = out;
      return 0;
    }
  } else {
    // Sized to the box and not the area, so that later drawings can reuse all or part of it.
    err = Wasp_Bitmap_create(&out, p.width, p.height, format, ComplexFill_BitmapResolution);
    if (err == 0) {
      int32_t column = clampToInt32(int64_t{copy.x0} - boxRel.x0);
      // Rows count down from the top while y runs up, so the top edges are compared: a box up to
      // 100 and a copy up to 130 give row -30.
      int32_t row = clampToInt32(int64_t{boxRel.y1} - copy.y1);
      int32_t copyWidth = clampToInt32(int64_t{copy.x1} - copy.x0);
      int32_t copyHeight = clampToInt32(int64_t{copy.y1} - copy.y0);
      const Scaler_Cores *cores = scalerCores(source->format, format, alpha);
      // Same size, same format and no flip means the pixels can be moved without resampling.
      if (path == Path::Copy && copyWidth == source->width && copyHeight == source->height && orientation == 0 &&
          source->format == format && !f.noDirect) {
        Wasp_Bitmap_transferOffset(source, out, column, row);
      } else if (path == Path::Copy && cores != nullptr) {
        err = scaleCopy(source, out, cores, orientation, copyWidth, copyHeight, column, row);
      } else {
        // Tiled, from a source in the output's format.
        const Wasp_Bitmap *tiles = source;
        // Stays null when the formats already agree; the tiler then reads the source itself.
        Wasp_Bitmap *converted = nullptr;
        if (source->format != format) {
          err = Wasp_Bitmap_convertFormat(source, format, &converted, nullptr);
          tiles = converted;
        }
        if (err == 0) {
          int64_t origin = Wasp_Tile_origin(boxRel.x0, boxRel.y0);
          if (f.patch) {
            // Bottom is passed before top, the reverse of the order in f.borders.
            Wasp_NinePatch record = {static_cast<uint32_t>(f.borders[0]), static_cast<uint32_t>(f.borders[1]),
                                     static_cast<uint32_t>(f.borders[3]), static_cast<uint32_t>(f.borders[2]),
                                     static_cast<uint32_t>(f.limitWidth), static_cast<uint32_t>(f.limitHeight)};
            err = Wasp_Bitmap_9patch(tiles, out, &dt, origin, &record);
          } else {
            err = Wasp_Bitmap_tile(tiles, out, &dt, origin, f.tileMode, needsFiltering);
          }
        }
        Wasp_Bitmap_destroy(converted);
      }
    }
    // The output has its own pixels by now, so the source can go whether or not drawing worked.
    release();
    if (err != 0) {
      Wasp_Bitmap_destroy(out);
      return err;
    }
    // Multiplied in 64 bits and capped, so a huge box cannot wrap round to a small charge. 1000 by
    // 500 pixels of 2 bytes are charged as 1,000,000.
    uint64_t bytes = uint64_t(static_cast<uint32_t>(p.width)) * static_cast<uint32_t>(p.height) * Pixel_getSize(format);
    charged = static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
    *area = deviceBox;
  }

  auto *h = static_cast<ComplexFill_CacheHandle *>(Pal_Mem_calloc(1, sizeof(ComplexFill_CacheHandle)));
  if (h == nullptr) {
    // The bitmap still serves this drawing; only its reuse is lost.
    *bitmap = out;
    return 0;
  }
  h->context = f.context;
  h->bitmap = out;
  // Stores p.t and not dt: the next lookup happens before the source's resolution is known and can
  // only compare the former.
  complex_fill::setPosition(h, p.t, p.x, p.y, p.width, p.height);
  h->tileMode = f.tileMode;
  h->needsFiltering = needsFiltering;
  h->missCount = missCount;
  for (int i = 0; i < 4; ++i) h->borders[i] = f.borders[i];
  h->limitWidth = f.limitWidth;
  h->limitHeight = f.limitHeight;
  if (view) h->flags |= ComplexFill_Handle_View;
  h->kind = kind;
  // Needed even if the handle is not cached below, because lookUp takes a reference on the header
  // of whatever handle the fill has.
  ComplexFill_clearImageCacheEntry(h);
  // A fill that never repeats its position stops filling the cache. The handle still records the
  // position, so if the next drawing matches, lookUp answers Remake, the count restarts at 0 and
  // caching resumes.
  if (missCount > ComplexFill_MaxMisses) {
    h->bitmap = nullptr;  // the caller's to free
    h->context = f.context;
  } else {
    // The result can be ignored: on refusal the handle has lost its bitmap, and releaseFill then
    // destroys the one handed out as the drawing's own.
    ComplexFill_encache(f.context, kind, h, charged);
  }
  *f.handle = h;
  *bitmap = out;
  return 0;
}

// What every fill with a picture source holds the same way, picture and nine-patch fills alike.
template <class Fill>
FillView sourceView(Fill *f) {
  // Zeroed, so fields that one kind of fill does not set compare equal in lookUp, such as tileMode
  // for nine-patches.
  FillView v = {};
  v.handle = &f->handle;
  v.getSource = f->getSource;
  v.releaseSource = f->releaseSource;
  v.data = f->data;
  v.baseResolution = f->baseResolution;
  v.transform = f->transform;
  v.context = f->context;
  v.clip = f->clip;
  v.heldSource = &f->heldSource;
  v.heldAlpha = &f->heldAlpha;
  return v;
}

FillView pictureView(ComplexFill_Picture *f) {
  FillView v = sourceView(f);
  v.resolutionScaling = f->resolutionScaling != 0;
  v.tileMode = f->tileMode;
  v.noDirect = f->noDirect;
  v.flags = f->flags;
  return v;
}

// The borders fitted to the target size: borders wider than it share it in proportion.
void fitBorders(int32_t *nearBorder, int32_t *farBorder, int32_t size) {
  // Negative inputs count as zero. The division below is only reached when n + f exceeds s, which
  // is at least 0, so the divisor is never zero.
  int64_t n = std::max(*nearBorder, 0), f = std::max(*farBorder, 0), s = std::max(size, 0);
  if (s < n + f) {
    // Rounded to nearest, and the far border takes the rest so that the two add up to the size
    // exactly: 30 and 10 in a size of 20 become 15 and 5.
    n = (n * s + (n + f) / 2) / (n + f);
    f = s - n;
  }
  *nearBorder = static_cast<int32_t>(n);
  *farBorder = static_cast<int32_t>(f);
}

// The box the screen can show, which is all a fill bitmap needs to hold.
bool screenBox(const BoundingBox *box, const Wasp_Screen *screen, BoundingBox *out) {
  if (box == nullptr) return false;
  *out = *box;
  // Without a screen the box is kept whole. If nothing of it is on the screen, createFill refuses
  // the empty box.
  if (screen != nullptr) {
    BoundingBox s = {0, 0, screen->colour.width, screen->colour.height};
    // With no colour plane the screen's size is taken from its alpha plane.
    if (screen->colour.format == Wasp_Format_None) s = {0, 0, screen->alpha.width, screen->alpha.height};
    BoundingBox_intersect(out, &s);
  }
  return true;
}

}  // namespace

long ComplexFill_initialise(WenaxContext *ctx) {
  if (ctx == nullptr) return Wasp_Err_BadArgument;
  // Repeated calls succeed but are not counted, so a single finalise ends them all.
  if (ctx->complexFills != nullptr) return 0;
  long err = ImageCache_initialise(ctx);
  if (err != 0) return err;
  auto *state = static_cast<ComplexFill_State *>(Pal_Mem_calloc(1, sizeof(ComplexFill_State)));
  if (state == nullptr) {
    // Each failure undoes the steps before it, leaving complexFills null so that initialise can be
    // tried again.
    ImageCache_finalise(ctx);
    return Wasp_Err_NoMemory;
  }
  err = Scaler_initialise(&state->scalerToken);
  if (err != 0) {
    Pal_Mem_free(state);
    ImageCache_finalise(ctx);
    return err;
  }
  ctx->complexFills = state;
  return 0;
}

void ComplexFill_finalise(WenaxContext *ctx) {
  if (ctx == nullptr || ctx->complexFills == nullptr) return;
  ComplexFill_State *state = ctx->complexFills;
  // Cleared first, so a second finalise returns at once. The rest is taken down in the reverse
  // order of initialise.
  ctx->complexFills = nullptr;
  Scaler_finalise(&state->scalerToken);
  Pal_Mem_free(state);
  ImageCache_finalise(ctx);
}

void ComplexFill_clearImageCacheEntry(ComplexFill_CacheHandle *handle) {
  // Ties the entry to do_evict, through which the cache gets rid of the bitmap later.
  ImageCache_clearEntry(&handle->header, do_evict);
}

// Returns 1 if the cache took the bitmap and 0 if not. The handle itself stays valid either way
// and belongs to the fill.
int ComplexFill_encache(WenaxContext *ctx, uint32_t kind, ComplexFill_CacheHandle *handle, uint32_t size) {
  ComplexFill_clearImageCacheEntry(handle);
  handle->flags |= ComplexFill_Handle_Cached;
  handle->kind = kind;
  handle->context = ctx;
  // The reference the caller's drawing holds while the bitmap is out.
  handle->header.referenceCount = 1;
  if (ImageCache_encache(ctx, &handle->header, size)) return 1;
  // The bitmap is already promised to the caller, so it is detached before evictKind, which would
  // otherwise destroy it.
  handle->bitmap = nullptr;
  handle->header.referenceCount = 0;
  handle->flags &= ~ComplexFill_Handle_Cached;
  evictKind(ctx, handle);
  return 0;
}

// Frees the bitmap but not the handle, which the fill still points to. With the Cached flag
// cleared, a later invalidate does not evict a second time.
void do_evict(WenaxContext *ctx, ImageCache_Entry *entry) {
  ComplexFill_CacheHandle *handle = handleOf(entry);
  handle->flags &= ~ComplexFill_Handle_Cached;
  evictKind(ctx, handle);
}

// Frees the handle as well as its bitmap, so the caller must clear its own pointer. References
// should be given back beforehand.
void ComplexFill_CacheHandle_invalidate(ComplexFill_CacheHandle *handle) {
  if (handle == nullptr) return;
  WenaxContext *ctx = handle->context;
  {
    CacheLock lock(ctx);
    // A nonzero charge marks an entry the cache still holds.
    if (handle->header.chargedSize != 0) {
      // Taking it out locks the cache itself.
      ImageCache_mutexUnlock(ctx);
      ImageCache_decache(ctx, &handle->header);
      ImageCache_mutexLock(ctx);
    }
    // Tested only after the lock is taken again, because decaching may already have run do_evict,
    // which clears the flag.
    if (handle->flags & ComplexFill_Handle_Cached) {
      handle->flags &= ~ComplexFill_Handle_Cached;
      evictKind(ctx, handle);
    }
  }
  Pal_Mem_free(handle);
}

void ComplexFill_TiledBitmap_evict(WenaxContext *, ComplexFill_CacheHandle *handle) { freeBitmap(handle); }
void ComplexFill_TiledAlpha_evict(WenaxContext *, ComplexFill_CacheHandle *handle) { freeBitmap(handle); }
void ComplexFill_PatchBitmap_evict(WenaxContext *, ComplexFill_CacheHandle *handle) { freeBitmap(handle); }
void ComplexFill_PatchAlpha_evict(WenaxContext *, ComplexFill_CacheHandle *handle) { freeBitmap(handle); }

// Reduces a matrix to one of eight codes by its signs: 0 to 6 in steps of two for upright copies,
// odd numbers for quarter turns. a and d both negative, a half turn, give 2. Sizes are ignored,
// and a matrix with both pairs set must not be passed, since only b and c would count.
uint32_t ComplexFill_orientation(const Wasp_Transform *t) {
  if (t->b != 0 || t->c != 0) {
    if (t->b > 0) return t->c > 0 ? 5 : 3;
    return t->c > 0 ? 1 : 7;
  }
  if (t->a > 0) return t->d > 0 ? 0 : 6;
  return t->d > 0 ? 4 : 2;
}

long ComplexFill_Internal_create(ComplexFill_Picture *fill, int32_t format, Wasp_Bitmap **bitmap, BoundingBox *area,
                                 const BoundingBox *box, int32_t originX, int32_t originY, int32_t resolution,
                                 int32_t alpha) {
  if (fill == nullptr) return Wasp_Err_BadArgument;
  FillView v = pictureView(fill);
  // The alpha argument decides both what is asked of getSource and the kind the handle is cached
  // under.
  return createFill(v, format, bitmap, area, box, originX, originY, resolution, alpha != 0,
                    alpha ? ComplexFill_Kind_TiledAlpha : ComplexFill_Kind_TiledColour);
}

long ComplexFill_9Patch_create(ComplexFill_NinePatchFill *fill, int32_t format, Wasp_Bitmap **bitmap, BoundingBox *area,
                               const BoundingBox *box, int32_t originX, int32_t originY, int32_t resolution) {
  if (fill == nullptr) return Wasp_Err_BadArgument;
  // There is no separate alpha argument: a g8 output is what makes this an alpha fill.
  bool alpha = format == Wasp_Format_G8;
  FillView v = sourceView(fill);
  v.resolutionScaling = true;
  v.noDirect = 1;
  v.patch = true;
  v.borders[0] = fill->left;
  v.borders[1] = fill->right;
  v.borders[2] = fill->top;
  v.borders[3] = fill->bottom;
  // Each axis is fitted by itself, and before the lookup, so the key holds the borders actually
  // drawn with.
  fitBorders(&v.borders[0], &v.borders[1], fill->width);
  fitBorders(&v.borders[2], &v.borders[3], fill->height);
  v.limitWidth = std::max(fill->width, 0);
  v.limitHeight = std::max(fill->height, 0);
  return createFill(v, format, bitmap, area, box, originX, originY, resolution, alpha,
                    alpha ? ComplexFill_Kind_PatchAlpha : ComplexFill_Kind_PatchColour);
}

long ComplexFill_BitmapTiled_create(void *fill, int32_t *format, Wasp_Bitmap **bitmap, BoundingBox *area,
                                    const BoundingBox *box, int32_t originX, int32_t originY, Wasp_Screen *screen,
                                    int32_t resolution) {
  BoundingBox held;
  // The screen is required here, since its colour format decides the output format.
  if (format == nullptr || screen == nullptr || !screenBox(box, screen, &held)) return Wasp_Err_BadArgument;
  int32_t best = Pixel_bestFormat(screen->colour.format);
  long err = ComplexFill_Internal_create(static_cast<ComplexFill_Picture *>(fill), best, bitmap, area, &held, originX,
                                         originY, resolution, 0);
  // The format is reported from the bitmap itself, which may be a cached one. *bitmap is read only
  // after success, as an early failure can leave it unset.
  if (err == 0 && *bitmap != nullptr) *format = (*bitmap)->format;
  return err;
}

long ComplexFill_AlphaTiled_create(void *fill, int32_t *format, Wasp_Bitmap **bitmap, BoundingBox *area,
                                   const BoundingBox *box, int32_t originX, int32_t originY, Wasp_Screen *screen,
                                   int32_t resolution) {
  BoundingBox held;
  // A null screen is accepted, because the output is g8 whatever the screen; the box is then not
  // cut.
  if (format == nullptr || !screenBox(box, screen, &held)) return Wasp_Err_BadArgument;
  long err = ComplexFill_Internal_create(static_cast<ComplexFill_Picture *>(fill), Wasp_Format_G8, bitmap, area, &held,
                                         originX, originY, resolution, 1);
  // Set on success even if the fill had no alpha source and *bitmap is null.
  if (err == 0) *format = Wasp_Format_G8;
  return err;
}

long ComplexFill_Bitmap9Patch_create(void *fill, int32_t *format, Wasp_Bitmap **bitmap, BoundingBox *area,
                                     const BoundingBox *box, int32_t originX, int32_t originY, Wasp_Screen *screen,
                                     int32_t resolution) {
  BoundingBox held;
  if (format == nullptr || screen == nullptr || !screenBox(box, screen, &held)) return Wasp_Err_BadArgument;
  int32_t best = Pixel_bestFormat(screen->colour.format);
  // A g8 screen's colour would read as the nine-patch's alpha.
  if (best == Wasp_Format_G8) return Wasp_Err_BadPixelFormat;
  // The cut box is passed on, so the bitmap and its cache key cover only what the screen shows.
  long err = ComplexFill_9Patch_create(static_cast<ComplexFill_NinePatchFill *>(fill), best, bitmap, area, &held,
                                       originX, originY, resolution);
  if (err == 0 && *bitmap != nullptr) *format = (*bitmap)->format;
  return err;
}

long ComplexFill_Alpha9Patch_create(void *fill, int32_t *format, Wasp_Bitmap **bitmap, BoundingBox *area,
                                    const BoundingBox *box, int32_t originX, int32_t originY, Wasp_Screen *screen,
                                    int32_t resolution) {
  BoundingBox held;
  if (format == nullptr || !screenBox(box, screen, &held)) return Wasp_Err_BadArgument;
  // Passing g8 is enough to select the alpha source and the alpha kind in
  // ComplexFill_9Patch_create.
  long err = ComplexFill_9Patch_create(static_cast<ComplexFill_NinePatchFill *>(fill), Wasp_Format_G8, bitmap, area,
                                       &held, originX, originY, resolution);
  if (err == 0) *format = Wasp_Format_G8;
  return err;
}

// Ends the drawing begun by create. It may be called with a null bitmap, in which case only a held
// source is released.
void ComplexFill_BitmapTiled_destroy(void *fill, Wasp_Bitmap *bitmap) {
  auto *f = static_cast<ComplexFill_Picture *>(fill);
  if (f == nullptr) return;
  releaseFill(f->handle, &f->heldSource, f->heldAlpha, f->releaseSource, f->data, bitmap);
}

// Colour and alpha can share one release because heldAlpha records which of the two the source was
// fetched as.
void ComplexFill_AlphaTiled_destroy(void *fill, Wasp_Bitmap *bitmap) { ComplexFill_BitmapTiled_destroy(fill, bitmap); }

void ComplexFill_Bitmap9Patch_destroy(void *fill, Wasp_Bitmap *bitmap) {
  auto *f = static_cast<ComplexFill_NinePatchFill *>(fill);
  if (f == nullptr) return;
  // Reads the same fields as for a picture fill, but through the nine-patch record, so the two
  // kinds of fill must not be mixed up between create and destroy.
  releaseFill(f->handle, &f->heldSource, f->heldAlpha, f->releaseSource, f->data, bitmap);
}

void ComplexFill_Alpha9Patch_destroy(void *fill, Wasp_Bitmap *bitmap) {
  ComplexFill_Bitmap9Patch_destroy(fill, bitmap);
}
