// Master pages: master content and the page's top and bottom reserves.
#include "layout/masterpage.h"

#include <cstdint>

#include "edr/stylecontext.h"
#include "layout/hooks.h"
#include "layout/packer.h"
#include "layout/pageflow.h"
#include "layout/style.h"
#include "pal/saturate.h"

namespace {

constexpr int32_t kFlowModeTwo = 2;

// Master content never starts a new page: the page-break callback is replaced while it is laid out and put
// back however that ends.
struct NeverBreak {
  Layout_State *page;
  Layout_NextPageFn kept;
  explicit NeverBreak(Layout_State *p) : page(p), kept(p->nextPage) { p->nextPage = Layout_Page_neverBreak; }
  ~NeverBreak() { page->nextPage = kept; }
  NeverBreak(const NeverBreak &) = delete;
  NeverBreak &operator=(const NeverBreak &) = delete;
};

}  // namespace

int32_t Layout_masterPageReserve(int haveMargin, int32_t margin, int32_t contentHeight, int32_t flowMode) {
  int64_t m = contentHeight;
  if (haveMargin && margin < 0) {
    m = -static_cast<int64_t>(margin);
  } else if (haveMargin && flowMode != kFlowModeTwo && margin > m) {
    m = margin;
  }
  return m < 0 ? 0 : pal::saturate32(m);
}

long Layout_masterPage(Layout_State *page, Edr_Style_Context *sectionStyle) {
  if (page == nullptr || page->pageDesc == nullptr) return 0;
  NeverBreak guard(page);
  int32_t header = 0, footer = 0;
  if (page->flowMode != kFlowModeTwo && Layout_getHooks()->masterPageGroups != nullptr) {
    if (long err = Layout_getHooks()->masterPageGroups(page, sectionStyle, &header, &footer); err != 0) return err;
  }
  Layout_PageDesc *d = page->pageDesc;
  if (!d->boundedHeight) return 0;
  const BoundingBox box = page->pageBox;
  int32_t margin = 0;
  int have = sectionStyle != nullptr && Layout_Style_getLength(sectionStyle, Edr_Style_PropertyType_MarginTop, &margin);
  int32_t top = Layout_masterPageReserve(have, margin, header, page->flowMode);
  int32_t bottom = 0;
  long err = 0;
  if (top >= 1) {
    BoundingBox strip = {box.x0, pal::saturate32(int64_t{box.y1} - top), box.x1, box.y1};
    err = Packer_place(page->packer, &strip);
  }
  if (err == 0) {
    margin = 0;
    have =
        sectionStyle != nullptr && Layout_Style_getLength(sectionStyle, Edr_Style_PropertyType_MarginBottom, &margin);
    bottom = Layout_masterPageReserve(have, margin, footer, page->flowMode);
    if (bottom >= 1) {
      BoundingBox strip = {box.x0, box.y0, box.x1, pal::saturate32(int64_t{box.y0} + bottom)};
      err = Packer_place(page->packer, &strip);
    }
  }
  if (top < 1) top = header;
  if (bottom < 1) bottom = footer;
  d->bodyHeight = pal::saturate32(int64_t{box.y1} - box.y0 - top - bottom);
  d->bodyTop = pal::saturate32(int64_t{box.y1} - top);
  d->bodyBottom = pal::saturate32(int64_t{box.y0} + bottom);
  return err;
}
