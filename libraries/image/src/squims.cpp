// Squim entries and their per-instance lists, with the image cache's bookkeeping.
#include <cstddef>
#include <cstring>

#include "image/bitmaps.h"
#include "image/errors.h"
#include "image/image.h"
#include "entry_list.h"
#include "image_internal.h"
#include "pal/mem.h"
#include "wasp/squim.h"

namespace {

// Valid only while the cache member lies at the very start of Image_Squims, since the cache is
// given &made->cache.
Image_Squims *entryOf(ImageCache_Entry *e) { return reinterpret_cast<Image_Squims *>(e); }

void freeEntry(Image_Squims *e) {
  Image_Squims_cleanupSquim(e);
  Pal_Mem_free(e->request);
  Pal_Mem_free(e->colourTransform);
  Pal_Mem_free(e);
}

// The entry leaves its list before it is freed, so that the list never links to freed memory.
void evictSquims(WenaxContext *, ImageCache_Entry *cacheEntry) {
  Image_Squims *e = entryOf(cacheEntry);
  image::unlinkEntry(e);
  freeEntry(e);
}

}  // namespace

void Image_SquimsList_setup(Image_SquimsList *list) { list->head = nullptr; }

// A new entry has its key but no squim yet. Use the returned pointer and no other; null means that
// no entry could be allocated.
Image_Squims *Image_SquimsList_find(WenaxContext *ctx, Image_SquimsList *list, int32_t key) {
  Image_Squims *found = image::findReferenced<Image_Squims>(ctx, list, key);
  if (found != nullptr) return found;
  auto *made = static_cast<Image_Squims *>(Pal_Mem_calloc(1, sizeof(Image_Squims)));
  if (made == nullptr) return nullptr;
  ImageCache_clearEntry(&made->cache, evictSquims);
  made->key = key;
  return image::addOrFind(ctx, list, made);
}

void Image_Squims_lose(WenaxContext *ctx, Image_Squims *entry, int recache) {
  if (entry == nullptr) return;
  image::loseListed(ctx, entry, recache, &Image_Squims_getSize, evictSquims);
}

// Looks at the squim rather than at the list's length, because entries exist before their squim is
// set.
int Image_SquimsList_hasSquim(WenaxContext *ctx, Image_SquimsList *list) {
  return image::anyEntry<Image_Squims>(ctx, list, [](const Image_Squims *e) { return e->squim != nullptr; });
}

int Image_SquimsList_iterate(Image_SquimsList *list, int (*fn)(Image_Squims *entry, void *data), void *data) {
  return image::iterateEntries(list, fn, data);
}

void Image_SquimsList_closedown(WenaxContext *ctx, Image_SquimsList *list) {
  image::closeDownEntries(ctx, list, &freeEntry);
}

long Image_Squims_setTransform(Image_Squims *entry, const Image_Request *request) {
  return image::storeCopy(&entry->request, request, Image_Err_NoMemory);
}

// Dropping an identity means that a null colourTransform covers both cases.
long Image_Squims_setCxt(Image_Squims *entry, const Wasp_ColTrans *transform) {
  if (Image_ColTrans_isIdentity(transform)) transform = nullptr;  // an identity is kept as no transform
  return image::storeCopy(&entry->colourTransform, transform, Image_Err_NoMemory);
}

// Takes ownership of squim and destroys the one held before, so the two must not be the same
// object.
void Image_Squims_setSquim(Image_Squims *entry, Wasp_Squim *squim) {
  Image_Squims_cleanupSquim(entry);
  entry->squim = squim;
}

void Image_Squims_cleanupSquim(Image_Squims *entry) {
  Wasp_Squim_destroy(entry->squim);
  // Cleared so that a later setSquim or freeEntry does not destroy the same squim again.
  entry->squim = nullptr;
}

// Sizes beyond 32 bits are capped rather than wrapped: 5,000,000,000 gives 4,294,967,295, where a
// plain cast would give 705,032,704.
uint32_t Image_Squims_getSize(const Image_Squims *entry) {
  if (entry->squim == nullptr) return 0;
  int64_t size = Wasp_Squim_getSize(entry->squim);
  return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}
