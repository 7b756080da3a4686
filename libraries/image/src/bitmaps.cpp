// Bitmap entries and their per-instance lists, with the image cache's bookkeeping.
#include "image/bitmaps.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "image/errors.h"
#include "image/image.h"
#include "entry_list.h"
#include "image_internal.h"
#include "pal/mem.h"
#include "wasp/bitmap.h"
#include "wasp/errors.h"

namespace {

// Keeps decoded colour and alpha bitmaps in entries that are found by key in a list and freed
// either directly or by cache eviction. A lookup may add a zeroed entry, populate or setBitmaps
// then gives it its planes, and lose hands it back. An entry owns its two bitmaps, its request and
// its colour transform, so each path that frees one goes through the same cleanup first. The cache
// knows an entry only by its cache part, and the cast back to the whole entry needs that part to
// lie at the entry's start. The comparisons at the end treat a missing transform as an identity.
Image_Bitmaps *entryOf(ImageCache_Entry *e) { return reinterpret_cast<Image_Bitmaps *>(e); }

void freeEntry(Image_Bitmaps *e) {
  Image_Bitmaps_cleanupBitmaps(e);
  Pal_Mem_free(e);
}

// Runs under the cache mutex once the cache has taken the entry out of its recency list.
void evictBitmaps(WenaxContext *, ImageCache_Entry *cacheEntry) {
  Image_Bitmaps *e = entryOf(cacheEntry);
  // An instance's lists live in the instance: it must not keep pointing at an entry that goes.
  if (e->list != nullptr) {
    // The list is a member of its instance, so stepping back by the member's offset gives the
    // instance. This holds only for lists embedded as Image_Imdec::bitmaps.
    auto *inst = reinterpret_cast<Image_Imdec *>(reinterpret_cast<char *>(e->list) - offsetof(Image_Imdec, bitmaps));
    if (inst->decoding == e) inst->decoding = nullptr;
  }
  // Unlinking comes before the free, or the list would still lead to released memory.
  image::unlinkEntry(e);
  freeEntry(e);
}

}  // namespace

void Image_BitmapsList_setup(Image_BitmapsList *list) { list->head = nullptr; }

Image_Bitmaps *Image_BitmapsList_find(WenaxContext *ctx, Image_BitmapsList *list, int32_t key, int create) {
  Image_Bitmaps *found = image::findReferenced<Image_Bitmaps>(ctx, list, key);
  if (found != nullptr || !create) return found;
  // Made outside the mutex, then the list is searched again so that two threads never add one key twice.
  auto *made = static_cast<Image_Bitmaps *>(Pal_Mem_calloc(1, sizeof(Image_Bitmaps)));
  if (made == nullptr) return nullptr;
  // Must come before the key and flags are set, because it zeroes the whole entry.
  Image_Bitmaps_initialise(made, evictBitmaps);
  made->key = key;
  made->flags = Image_Bitmaps_Listed;
  // The result may be an entry another thread added meanwhile, so only the returned pointer is to
  // be used, not made.
  return image::addOrFind(ctx, list, made);
}

void Image_Bitmaps_lose(WenaxContext *ctx, Image_Bitmaps *entry, int recache) {
  if (entry == nullptr) return;
  // An entry without the Listed flag belongs to the caller alone: it is freed at once and recache
  // has no effect.
  if ((entry->flags & Image_Bitmaps_Listed) == 0) {
    freeEntry(entry);
    return;
  }
  image::loseListed(ctx, entry, recache, &Image_Bitmaps_getSize, evictBitmaps);
}

int Image_BitmapsList_hasBitmaps(WenaxContext *ctx, Image_BitmapsList *list) {
  // Only the colour plane counts; an entry holding just alpha does not.
  return image::anyEntry<Image_Bitmaps>(ctx, list, [](const Image_Bitmaps *e) { return e->colour != nullptr; });
}

int Image_BitmapsList_iterate(Image_BitmapsList *list, int (*fn)(Image_Bitmaps *entry, void *data), void *data) {
  return image::iterateEntries(list, fn, data);
}

void Image_BitmapsList_closedown(WenaxContext *ctx, Image_BitmapsList *list) {
  image::closeDownEntries(ctx, list, &freeEntry);
}

void Image_Bitmaps_initialise(Image_Bitmaps *entry, ImageCache_EvictFn evict) {
  // Pointers already in the entry are overwritten, not freed, so this is for new or already
  // cleaned entries.
  std::memset(entry, 0, sizeof *entry);
  ImageCache_clearEntry(&entry->cache, evict);
}

// Takes the pointers as they are and does not destroy bitmaps the entry held before. With both
// null, the recorded size and formats stay unchanged.
void Image_Bitmaps_setBitmaps(Image_Bitmaps *entry, Wasp_Bitmap *colour, Wasp_Bitmap *alpha) {
  entry->colour = colour;
  entry->alpha = alpha;
  if (colour != nullptr) {
    entry->width = static_cast<uint32_t>(colour->width);
    entry->height = static_cast<uint32_t>(colour->height);
    entry->resolution = colour->resolution;
    entry->colourFormat = colour->format;
  }
  if (alpha != nullptr) {
    // Colour decides the size when both are given: a 64x64 colour with a 32x32 alpha records
    // 64x64, and Image_Bitmaps_check then returns 0.
    if (colour == nullptr) {
      entry->width = static_cast<uint32_t>(alpha->width);
      entry->height = static_cast<uint32_t>(alpha->height);
      entry->resolution = alpha->resolution;
    }
    entry->alphaFormat = alpha->format;
  }
}

namespace {

// The format is passed separately because one shape describes both planes. The bitmap must not be
// null.
bool fits(const Wasp_Bitmap *b, const Image_BitmapsShape *shape, int32_t format) {
  return static_cast<uint32_t>(b->width) == shape->width && static_cast<uint32_t>(b->height) == shape->height &&
         b->resolution == shape->resolution && b->format == format;
}

void dropBoth(Image_Bitmaps *entry) {
  Wasp_Bitmap_destroy(entry->colour);
  Wasp_Bitmap_destroy(entry->alpha);
  entry->colour = entry->alpha = nullptr;
}

}  // namespace

// Bitmaps that already match the shape are kept with their old pixels, so a caller needing a
// background must fill them. One mismatched plane drops both. The shape is recorded even when the
// call fails.
long Image_Bitmaps_populate(Image_Bitmaps *entry, int wantColour, int wantAlpha, const Image_BitmapsShape *shape) {
  entry->width = shape->width;
  entry->height = shape->height;
  entry->resolution = shape->resolution;
  entry->colourFormat = shape->colourFormat;
  entry->alphaFormat = shape->alphaFormat;
  if ((entry->colour != nullptr && !fits(entry->colour, shape, shape->colourFormat)) ||
      (entry->alpha != nullptr && !fits(entry->alpha, shape, shape->alphaFormat)))
    dropBoth(entry);
  // Bitmap sizes are signed: a width of 3000000000 would turn into -1294967296 in the cast below.
  if (shape->width > INT32_MAX || shape->height > INT32_MAX) {
    dropBoth(entry);
    return Wasp_Err_BitmapSize;
  }
  auto w = static_cast<int32_t>(shape->width), h = static_cast<int32_t>(shape->height);
  struct Plane {
    Wasp_Bitmap **slot;
    int want;
    int32_t format;
  } planes[] = {{&entry->colour, wantColour, shape->colourFormat}, {&entry->alpha, wantAlpha, shape->alphaFormat}};
  for (Plane &p : planes) {
    if (!p.want) {
      Wasp_Bitmap_destroy(*p.slot);
      *p.slot = nullptr;
    } else if (*p.slot == nullptr) {
      long err = Wasp_Bitmap_create(p.slot, w, h, p.format, shape->resolution);
      if (err != 0) {
        // A failure leaves neither plane, even if the colour bitmap was reused or just made, so
        // callers never see half a result.
        dropBoth(entry);
        return err;
      }
    }
  }
  return 0;
}

// Frees what the entry owns but not the entry itself; clearing the pointers lets it be populated
// again. The recorded size and formats remain.
void Image_Bitmaps_cleanupBitmaps(Image_Bitmaps *entry) {
  dropBoth(entry);
  Pal_Mem_free(entry->request);
  entry->request = nullptr;
  Pal_Mem_free(entry->colourTransform);
  entry->colourTransform = nullptr;
}

// Measures the bitmaps actually present rather than the recorded shape; the request and transform
// are not counted.
uint64_t Image_Bitmaps_getSize64(const Image_Bitmaps *entry) {
  uint64_t size = 0;
  for (const Wasp_Bitmap *b : {entry->colour, entry->alpha})
    if (b != nullptr && b->width > 0 && b->height > 0)
      size += image::planeBytes(static_cast<uint64_t>(b->width), static_cast<uint64_t>(b->height), b->format);
  return size;
}

uint32_t Image_Bitmaps_getSize(const Image_Bitmaps *entry) {
  uint64_t size = Image_Bitmaps_getSize64(entry);
  // Clamped, since plain truncation would make a huge entry look small: 6400000000 bytes would be
  // reported as 2105032704.
  return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

// Tells whether the bitmaps present agree with the recorded shape. A missing plane passes, so an
// entry with no bitmaps returns 1.
int Image_Bitmaps_check(const Image_Bitmaps *entry) {
  Image_BitmapsShape shape{entry->width, entry->height, entry->resolution, entry->colourFormat, entry->alphaFormat};
  if (entry->colour != nullptr && !fits(entry->colour, &shape, entry->colourFormat)) return 0;
  if (entry->alpha != nullptr && !fits(entry->alpha, &shape, entry->alphaFormat)) return 0;
  return 1;
}

long Image_Bitmaps_setTransform(Image_Bitmaps *entry, const Image_Request *request) {
  // The entry's copy is released by Image_Bitmaps_cleanupBitmaps, separately from the caller's
  // request.
  return image::storeCopy(&entry->request, request, Image_Err_NoMemory);
}

long Image_Bitmaps_setCxt(Image_Bitmaps *entry, const Wasp_ColTrans *transform) {
  if (Image_ColTrans_isIdentity(transform)) transform = nullptr;  // an identity is kept as no transform
  return image::storeCopy(&entry->colourTransform, transform, Image_Err_NoMemory);
}

int Image_ColTrans_colourIsIdentity(const Wasp_ColTrans *t) {
  return t == nullptr || (t->redMultiplier == 0x10000 && t->greenMultiplier == 0x10000 &&
                          t->blueMultiplier == 0x10000 && t->redOffset == 0 && t->greenOffset == 0 &&
                          t->blueOffset == 0);
}

int Image_ColTrans_alphaIsIdentity(const Wasp_ColTrans *t) {
  return t == nullptr || (t->alphaMultiplier == 0x10000 && t->alphaOffset == 0);
}

int Image_ColTrans_isIdentity(const Wasp_ColTrans *t) {
  return Image_ColTrans_colourIsIdentity(t) && Image_ColTrans_alphaIsIdentity(t);
}

int Image_ColTrans_colourEqual(const Wasp_ColTrans *a, const Wasp_ColTrans *b) {
  // Null equals any transform whose colour part is an identity, which matches Image_Bitmaps_setCxt
  // storing identities as null. Alpha is ignored here: two transforms that differ only in
  // alphaOffset are equal.
  if (a == nullptr || b == nullptr) return Image_ColTrans_colourIsIdentity(a) && Image_ColTrans_colourIsIdentity(b);
  return a->redMultiplier == b->redMultiplier && a->greenMultiplier == b->greenMultiplier &&
         a->blueMultiplier == b->blueMultiplier && a->redOffset == b->redOffset && a->greenOffset == b->greenOffset &&
         a->blueOffset == b->blueOffset;
}

int Image_ColTrans_alphaEqual(const Wasp_ColTrans *a, const Wasp_ColTrans *b) {
  if (a == nullptr || b == nullptr) return Image_ColTrans_alphaIsIdentity(a) && Image_ColTrans_alphaIsIdentity(b);
  return a->alphaMultiplier == b->alphaMultiplier && a->alphaOffset == b->alphaOffset;
}

int Image_Request_equal(const Image_Request *a, const Image_Request *b) {
  // Unlike a transform, a null request has no equivalent value: it equals only another null.
  if (a == nullptr || b == nullptr) return a == b;
  return a->targetWidth == b->targetWidth && a->targetHeight == b->targetHeight && a->mode == b->mode &&
         a->box.x0 == b->box.x0 && a->box.y0 == b->box.y0 && a->box.x1 == b->box.x1 && a->box.y1 == b->box.y1;
}
