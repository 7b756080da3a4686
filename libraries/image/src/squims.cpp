// Squim entries and their per-instance lists, with the image cache's bookkeeping.
#include <cstddef>
#include <cstring>

#include "image/bitmaps.h"
#include "image/errors.h"
#include "image/image.h"
#include "image_internal.h"
#include "pal/mem.h"
#include "wasp/squim.h"

namespace {

Image_Squims *entryOf(ImageCache_Entry *e) { return reinterpret_cast<Image_Squims *>(e); }

void unlinkFromList(Image_Squims *e) {
  if (e->list == nullptr) return;
  if (e->previous != nullptr) e->previous->next = e->next;
  else e->list->head = e->next;
  if (e->next != nullptr) e->next->previous = e->previous;
  e->next = e->previous = nullptr;
  e->list = nullptr;
}

void freeEntry(WenaxContext *, Image_Squims *e) {
  Image_Squims_cleanupSquim(e);
  Pal_Mem_free(e->request);
  Pal_Mem_free(e->colourTransform);
  Pal_Mem_free(e);
}

void evictSquims(WenaxContext *ctx, ImageCache_Entry *cacheEntry) {
  Image_Squims *e = entryOf(cacheEntry);
  unlinkFromList(e);
  freeEntry(ctx, e);
}

Image_Squims *findIn(Image_SquimsList *list, int32_t key) {
  for (Image_Squims *e = list->head; e != nullptr; e = e->next)
    if (e->key == key) return e;
  return nullptr;
}

}  // namespace

void Image_SquimsList_setup(Image_SquimsList *list) { list->head = nullptr; }

Image_Squims *Image_SquimsList_find(WenaxContext *ctx, Image_SquimsList *list, int32_t key) {
  ImageCache_mutexLock(ctx);
  Image_Squims *found = findIn(list, key);
  if (found != nullptr) ImageCache_addReferenceLocked(ctx, &found->cache);
  ImageCache_mutexUnlock(ctx);
  if (found != nullptr) return found;
  auto *made = static_cast<Image_Squims *>(Pal_Mem_calloc(1, sizeof(Image_Squims)));
  if (made == nullptr) return nullptr;
  ImageCache_clearEntry(&made->cache, evictSquims);
  made->key = key;
  ImageCache_mutexLock(ctx);
  found = findIn(list, key);
  if (found != nullptr) {
    ImageCache_addReferenceLocked(ctx, &found->cache);
  } else {
    made->cache.referenceCount = 1;
    made->list = list;
    made->next = list->head;
    if (list->head != nullptr) list->head->previous = made;
    list->head = made;
  }
  ImageCache_mutexUnlock(ctx);
  if (found != nullptr) {
    Pal_Mem_free(made);
    return found;
  }
  return made;
}

void Image_Squims_lose(WenaxContext *ctx, Image_Squims *entry, int recache) {
  if (entry == nullptr) return;
  ImageCache_mutexLock(ctx);
  if (ImageCache_removeReferenceLocked(ctx, &entry->cache) <= 0) {
    entry->cache.referenceCount = 0;
    ImageCache_decacheLocked(ctx, &entry->cache);
    uint32_t size = Image_Squims_getSize(entry);
    if (recache && size != 0 && !ImageCache_encacheLocked(ctx, &entry->cache, size)) evictSquims(ctx, &entry->cache);
  }
  ImageCache_mutexUnlock(ctx);
}

int Image_SquimsList_hasSquim(WenaxContext *ctx, Image_SquimsList *list) {
  ImageCache_mutexLock(ctx);
  int has = 0;
  for (Image_Squims *e = list->head; e != nullptr && !has; e = e->next) has = e->squim != nullptr;
  ImageCache_mutexUnlock(ctx);
  return has;
}

int Image_SquimsList_iterate(Image_SquimsList *list, int (*fn)(Image_Squims *entry, void *data), void *data) {
  for (Image_Squims *e = list->head; e != nullptr;) {
    Image_Squims *next = e->next;
    int r = fn(e, data);
    if (r != 0) return r;
    e = next;
  }
  return 0;
}

void Image_SquimsList_closedown(WenaxContext *ctx, Image_SquimsList *list) {
  ImageCache_mutexLock(ctx);
  while (Image_Squims *e = list->head) {
    ImageCache_decacheLocked(ctx, &e->cache);
    unlinkFromList(e);
    freeEntry(ctx, e);
  }
  ImageCache_mutexUnlock(ctx);
}

long Image_Squims_setTransform(Image_Squims *entry, const Image_Request *request) {
  if (request == nullptr) {
    Pal_Mem_free(entry->request);
    entry->request = nullptr;
    return 0;
  }
  if (entry->request == nullptr) {
    entry->request = static_cast<Image_Request *>(Pal_Mem_malloc(sizeof(Image_Request)));
    if (entry->request == nullptr) return Image_Err_NoMemory;
  }
  *entry->request = *request;
  return 0;
}

long Image_Squims_setCxt(Image_Squims *entry, const Wasp_ColTrans *transform) {
  if (transform == nullptr || Image_ColTrans_isIdentity(transform)) {
    Pal_Mem_free(entry->colourTransform);
    entry->colourTransform = nullptr;
    return 0;
  }
  if (entry->colourTransform == nullptr) {
    entry->colourTransform = static_cast<Wasp_ColTrans *>(Pal_Mem_malloc(sizeof(Wasp_ColTrans)));
    if (entry->colourTransform == nullptr) return Image_Err_NoMemory;
  }
  *entry->colourTransform = *transform;
  return 0;
}

void Image_Squims_setSquim(Image_Squims *entry, Wasp_Squim *squim) {
  Image_Squims_cleanupSquim(entry);
  entry->squim = squim;
}

void Image_Squims_cleanupSquim(Image_Squims *entry) {
  Wasp_Squim_destroy(entry->squim);
  entry->squim = nullptr;
}

uint32_t Image_Squims_getSize(const Image_Squims *entry) {
  if (entry->squim == nullptr) return 0;
  int64_t size = Wasp_Squim_getSize(entry->squim);
  return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}
