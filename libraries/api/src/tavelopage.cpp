// Pages of a document as the library API shows them: making and ending them, their size and zooms, their
// engine page, and the updates of regions that changed.
#include <climits>
#include <cmath>

#include "api/tavelo.h"
#include "layoutstore/pagestore.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "tavelo_internal.h"
#include "wasp/bbox.h"

namespace {

constexpr long kBadArgument = 16;
constexpr long kNoMemory = 1;
// API units: 1/90 inch.
constexpr float kApiPerInch = 90.0f;
constexpr float kEngineUnit = 65536.0f;

bool usable(const TaveloPage *page) {
  return page != nullptr && page->document != nullptr && page->document->edr != nullptr;
}

// The page's extent in engine units; 0 by 0 when it has no proper one.
long extentOf(TaveloPage *page, int64_t *width, int64_t *height) {
  *width = *height = 0;
  Edr_Layout_Page *p = nullptr;
  // The claim lasts just long enough to copy the extent out by value; on an error there is nothing
  // to release and both sizes stay 0.
  if (long err = TaveloPage_layoutPage(page, Edr_Layout_Access_Read, &p)) return err;
  BoundingBox e = Edr_Layout_docExtent(Edr_Layout_getPageBase(p));
  Edr_Layout_releasePage(p, Edr_Layout_Access_Read);
  // An empty, inverted or maximal box is no error: the sizes stay 0 and so does the result, so
  // callers must cope with zero sizes. The sides are widened before subtracting because the
  // difference can exceed 32 bits.
  if (e.x0 < e.x1 && e.y0 < e.y1 && !BoundingBox_isMax(&e)) {
    *width = int64_t{e.x1} - e.x0;
    *height = int64_t{e.y1} - e.y0;
  }
  return 0;
}

float toApi(int64_t v) { return static_cast<float>(v) * kApiPerInch / kEngineUnit; }

int roundedSize(int64_t size, float zoom) {
  // At zoom 1 a side of 557056 units (8.5 inches) gives 557056 * 90 / 65536 + 0.5 = 765.5, cut to
  // 765. Writing the next test as !(v > 0) turns a NaN into 0 too, and the cap matters because
  // casting a double beyond int's range is undefined.
  double v = static_cast<double>(size) * zoom * kApiPerInch / kEngineUnit + 0.5;
  if (!(v > 0)) return 0;
  return v >= INT_MAX ? INT_MAX : static_cast<int>(v);
}

}  // namespace

long TaveloDoc_getPage(TaveloDoc *doc, int pageNumber, TaveloPage_UpdateFn update, void *userData, TaveloPage **out) {
  if (out == nullptr) return kBadArgument;
  *out = nullptr;
  if (doc == nullptr || doc->edr == nullptr) return kBadArgument;
  auto *page = static_cast<TaveloPage *>(Pal_Mem_calloc(1, sizeof(TaveloPage)));
  if (page == nullptr) return kNoMemory;
  page->document = doc;
  page->number = pageNumber;
  page->update = update;
  page->userData = userData;
  // On failure the page is not in the document's list yet; TaveloPage_destroy then finds no link
  // to cut and just frees it.
  if (long err = Edr_Layout_getSectionAndPage(&page->section, &page->pageInSection, doc->edr, pageNumber)) {
    TaveloPage_destroy(page);
    return err;
  }
  {
    // Linked last, once the fields are filled in, because Tavelo_informOpenPages may call the
    // update function of any listed page.
    pal::MutexGuard lock(&doc->statusMutex);
    page->next = doc->openPages;
    doc->openPages = page;
  }
  *out = page;
  return 0;
}

void TaveloPage_destroy(TaveloPage *page) {
  if (page == nullptr) return;
  if (TaveloDoc *doc = page->document) {
    pal::MutexGuard lock(&doc->statusMutex);
    for (TaveloPage **link = &doc->openPages; *link != nullptr; link = &(*link)->next)
      if (*link == page) {
        *link = page->next;
        break;
      }
  }
  Pal_Mem_free(page);
}

long TaveloPage_getSize(TaveloPage *page, float *width, float *height) {
  if (!usable(page) || width == nullptr || height == nullptr) return kBadArgument;
  int64_t w = 0, h = 0;
  long err = extentOf(page, &w, &h);
  *width = toApi(w);
  *height = toApi(h);
  return err;
}

long TaveloPage_calculateZoom(TaveloPage *page, int width, int height, float *zoomX, float *zoomY) {
  if (!usable(page)) return kBadArgument;
  int64_t w = 0, h = 0;
  long err = extentOf(page, &w, &h);
  // Undoes toApi's scaling: 1530 pixels over 557056 units give 1530 * 65536 / (557056 * 90) = 2. A
  // size of 0 gives zoom 0 instead of a division by zero.
  auto zoom = [](int pixels, int64_t size) {
    return size > 0 ? static_cast<float>(static_cast<double>(pixels) * kEngineUnit /
                                         (static_cast<double>(size) * kApiPerInch))
                    : 0.0f;
  };
  if (zoomX != nullptr) *zoomX = zoom(width, w);
  if (zoomY != nullptr) *zoomY = zoom(height, h);
  return err;
}

long TaveloPage_getSizeForZoom(TaveloPage *page, int *width, int *height, float zoom) {
  if (!usable(page) || width == nullptr || height == nullptr) return kBadArgument;
  int64_t w = 0, h = 0;
  long err = extentOf(page, &w, &h);
  *width = roundedSize(w, zoom);
  *height = roundedSize(h, zoom);
  return err;
}

long TaveloPage_layoutPage(TaveloPage *page, int mode, Edr_Layout_Page **out) {
  if (out == nullptr) return kBadArgument;
  *out = nullptr;
  if (!usable(page) || mode < Edr_Layout_Access_Read || mode > Edr_Layout_Access_Write) return kBadArgument;
  // On success the caller holds a claim and gives it back with Edr_Layout_releasePage in the same
  // mode, as extentOf does.
  return Edr_Layout_getPage(out, page->document->edr, page->section, page->pageInSection, mode);
}

void TaveloPage_informOfUpdate(TaveloPage *page, const int32_t box[4]) {
  if (page == nullptr || page->update == nullptr || box == nullptr) return;
  float b[4];
  BoundingBox engine = {box[0], box[1], box[2], box[3]};
  if (BoundingBox_isMax(&engine)) {
    int64_t w = 0, h = 0;
    // The status mutex is held, and a page claim takes no status lock: the size can be read here.
    if (extentOf(page, &w, &h) != 0) return;
    b[0] = 0;
    b[1] = 0;
    b[2] = toApi(w);
    b[3] = toApi(h);
  } else {
    // Engine y grows upwards and API y downwards, so the top edge is the negated upper y: {65536,
    // -131072, 196608, -65536} becomes x 90, y 90, width 180, height 90. Widening precedes the
    // minus because INT32_MIN has no 32-bit negation.
    b[0] = toApi(box[0]);
    b[1] = toApi(-int64_t{box[3]});
    b[2] = toApi(int64_t{box[2]} - box[0]);
    b[3] = toApi(int64_t{box[3]} - box[1]);
  }
  if (b[2] > 0 && b[3] > 0) page->update(page->userData, b);
}

void Tavelo_informOpenPages(TaveloDoc *doc, int32_t section, int32_t page, const int32_t box[4]) {
  if (doc == nullptr) return;
  // No lock is taken here: the caller holds the status mutex. The update functions run inside this
  // walk and p->next is read after they return, so they must not get or destroy pages, which takes
  // that mutex and changes the list.
  for (TaveloPage *p = doc->openPages; p != nullptr; p = p->next)
    if (p->section == section && p->pageInSection == page) TaveloPage_informOfUpdate(p, box);
}
