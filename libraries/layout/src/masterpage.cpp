// Master pages: the choice of a page's headers, footers, watermarks and master groups, their layout into
// the page's lists, and the page's top and bottom reserves.
#include "layout/masterpage.h"

#include <climits>
#include <cstdint>
#include <initializer_list>

#include "edr/docprops.h"
#include "edr/edrinternalapi.h"
#include "edr/groupstyle.h"
#include "edr/sections.h"
#include "edr/stylecontext.h"
#include "edr/stylerule.h"
#include "edr/traverse.h"
#include "layout/block.h"
#include "layout/errors.h"
#include "layout/hooks.h"
#include "layout/iter.h"
#include "layout/margin.h"
#include "layout/packer.h"
#include "layout/pageflow.h"
#include "layout/style.h"
#include "layoutstore/displaylist.h"
#include "pal/arraylist.h"
#include "pal/saturate.h"

namespace {

using P = Edr_Style_PropertyType;

constexpr int32_t kFlowModeTwo = 2;
// Ordinary flow: where a header's or footer's secondary list goes behind.
constexpr int32_t kFlowZOrder = 3;
// Below this bottom the footer's box, extended by the page height, would leave the 32-bit range.
constexpr int64_t kLowestExtensibleBottom = -0x40000000;
// A header taller than this share of the page is dropped outside paged layout.
constexpr int64_t kHeaderShareDivisor = 4;
// Outside paged layout the side margins of headers and footers are capped at the page width over this.
constexpr int32_t kSideMarginDivisor = 128;

// Hangul master pages: the low byte of an id names its variant, the rest the master page.
constexpr int kHangulVariantBits = 8;
constexpr uint32_t kHangulVariantMask = 0xFF;
constexpr int32_t kHangulLandscapeVariants = 3;
// Type bits of Hangul master pages: first, odd and even pages of headers, footers and backgrounds.
constexpr int32_t kHeaderTypes = 1 | 2 | 4;
constexpr int32_t kFooterTypes = 8 | 16 | 32;
constexpr int32_t kBackgroundTypes = 64 | 128 | 256;

// Master content never starts a new page: the page-break callback is replaced while it is laid out and put
// back however that ends. Nor does it lay out the notes the body referred to: the page's list of them is set
// aside meanwhile, since a note that goes on to a next page would finish the very page whose header or footer
// is being laid out. Notes the master content refers to itself go with the list it makes.
struct NeverBreak {
  Layout_State *page;
  Layout_NextPageFn kept;
  ArrayListPtr *notes;
  explicit NeverBreak(Layout_State *p) : page(p), kept(p->nextPage), notes(p->footnoteRefs) {
    p->nextPage = Layout_Page_neverBreak;
    p->footnoteRefs = nullptr;
  }
  ~NeverBreak() {
    page->nextPage = kept;
    ArrayListPtr_destroy(&page->footnoteRefs);
    page->footnoteRefs = notes;
  }
  NeverBreak(const NeverBreak &) = delete;
  NeverBreak &operator=(const NeverBreak &) = delete;
};

using Selection = Layout_MasterPageSelection;

void releaseSelection(Edr *doc, Selection &s) {
  for (Edr_Object **g : {&s.header, &s.footer, &s.under[0], &s.under[1]}) {
    if (*g != nullptr) Edr_Object_releaseReference(doc, *g);
    *g = nullptr;
  }
}

bool emptySelection(const Selection &s) {
  return s.header == nullptr && s.footer == nullptr && s.under[0] == nullptr && s.under[1] == nullptr;
}

// Keeps a group handed to a master-page callback beyond the call.
long take(Edr *doc, Edr_Object *group, Edr_Object **slot) {
  if (*slot != nullptr) return 0;
  if (long err = Edr_Object_claimReference(doc, group); err != 0) return err;
  *slot = group;
  return 0;
}

int32_t clamp32(int64_t v) { return pal::saturate32(v); }

bool emptyBox(const BoundingBox &b) { return b.x0 >= b.x1 || b.y0 >= b.y1; }

// ---- Choosing the content of a page ----------------------------------------------------------------------

// The properties of one variant: the page index 0 takes First, an odd index Even, another even index Odd.
struct Variant {
  int32_t master;
  int32_t header;
  int32_t footer;
  int32_t watermark;
};

constexpr Variant kFirst = {P::Edr_Style_PropertyType_WenaxMasterPageFirst, P::Edr_Style_PropertyType_WenaxHeaderFirst,
                            P::Edr_Style_PropertyType_WenaxFooterFirst, P::Edr_Style_PropertyType_WenaxWatermarkFirst};
constexpr Variant kEven = {P::Edr_Style_PropertyType_WenaxMasterPageEven, P::Edr_Style_PropertyType_WenaxHeaderEven,
                           P::Edr_Style_PropertyType_WenaxFooterEven, P::Edr_Style_PropertyType_WenaxWatermarkEven};
constexpr Variant kOdd = {P::Edr_Style_PropertyType_WenaxMasterPageOdd, P::Edr_Style_PropertyType_WenaxHeaderOdd,
                          P::Edr_Style_PropertyType_WenaxFooterOdd, P::Edr_Style_PropertyType_WenaxWatermarkOdd};

const Variant &variantOf(int32_t pageIndex) {
  if (pageIndex == 0) return kFirst;
  return (pageIndex & 1) ? kEven : kOdd;
}

// The numbers a page asks for: a whole master page, or a header, footer and watermark (0: none).
struct Search {
  bool whole;
  uint32_t master;
  uint32_t header;
  uint32_t footer;
  uint32_t watermark;
  bool masterMet;
  Selection selection;
};

long searchCallback(Edr *doc, Edr_Object *group, uint32_t number, int32_t kind, int *stop, void *data) {
  auto *s = static_cast<Search *>(data);
  if (s->whole) {
    // The first record with the number is used whole; the walk gives its groups one after the other.
    if (s->masterMet && number != s->master) {
      *stop = 1;
      return 0;
    }
    if (number != s->master) return 0;
    s->masterMet = true;
    switch (kind) {
      case 0:
        return take(doc, group, &s->selection.header);
      case 1:
        return take(doc, group, &s->selection.footer);
      case 2:
        return take(doc, group, &s->selection.under[0]);
      default:
        return take(doc, group, &s->selection.under[1]);
    }
  }
  if (kind == 0 && s->header != 0 && number == s->header) return take(doc, group, &s->selection.header);
  if (kind == 1 && s->footer != 0 && number == s->footer) return take(doc, group, &s->selection.footer);
  if (kind == 2 && s->watermark != 0 && number == s->watermark) return take(doc, group, &s->selection.under[0]);
  return 0;
}

uint32_t numberOf(const Edr_Style_Context *style, int32_t property) {
  int32_t n = 0;
  if (!Layout_Style_getNumber(style, property, &n)) return 0;
  return static_cast<uint32_t>(n);
}

bool isHangul(int32_t type) { return type == edr_doctype::kHangul || type == edr_doctype::kHwpx; }

// The master content of the page from the section style's numbers, laid out; the heights its header and
// footer take.
long chooseAndLayOut(Layout_State *page, Edr_Style_Context *sectionStyle, int32_t *headerHeight,
                     int32_t *footerHeight) {
  *headerHeight = 0;
  *footerHeight = 0;
  Edr *doc = page->document;
  if (doc == nullptr || sectionStyle == nullptr || page->pageDesc == nullptr) return 0;
  const Variant &v = variantOf(page->pageDesc->page);
  Search search{};
  // Hangul pages take their headers, footers and master groups by their own rules, later.
  bool hangul = isHangul(Edr_Internal_docType(doc));
  int32_t n = 0;
  if (!hangul && Layout_Style_getNumber(sectionStyle, v.master, &n)) {
    search.whole = true;
    search.master = static_cast<uint32_t>(n);
  } else {
    if (!hangul) {
      search.header = numberOf(sectionStyle, v.header);
      search.footer = numberOf(sectionStyle, v.footer);
    }
    search.watermark = numberOf(sectionStyle, v.watermark);
    if (search.header == 0 && search.footer == 0 && search.watermark == 0) return 0;
  }
  long err = Edr_iterateMasterPages(doc, searchCallback, &search);
  if (err == 0 && !emptySelection(search.selection))
    err = processMasterPageGroups(&search.selection, page, sectionStyle, headerHeight, footerHeight);
  releaseSelection(doc, search.selection);
  return err;
}

// ---- Laying a selection out ------------------------------------------------------------------------------

// Lays a master group out as one block of the page, between the side offsets.
long layOutGroup(Layout_State *page, Edr_Object *group, Edr_Style_Context *style, int32_t left, int32_t right) {
  ObjInfo item{};
  item.style = style;
  item.object = group;
  item.length = 1;
  Margin margins;
  Margin_init(&margins);
  // The page-break callback never breaks here, so the state stays the page.
  Layout_State *s = page;
  return Layout_processBlockObject(&s, &item, left, right, &margins, 0);
}

// The group's style context under the section's.
long groupStyle(Layout_State *page, Edr_Object *group, Edr_Style_Context *sectionStyle, Edr_Style_Context **style) {
  *style = nullptr;
  return Edr_Style_Context_create(page->document, style, sectionStyle, group);
}

// Finishes the child states the master content made, those after the one that was last before it.
long finishNewChildren(Layout_State *page, Layout_State *lastBefore) {
  if (page->children == nullptr) return 0;
  long first = 0;
  for (Layout_State *c = lastBefore != nullptr ? lastBefore->next : page->children->first; c != nullptr;) {
    Layout_State *next = c->next;
    if (c->finishPage != nullptr) {
      long err = c->finishPage(c, 0);
      if (first == 0) first = err;
    }
    c = next;
  }
  return first;
}

void destroyList(Edr_Layout_List *&list) {
  if (list == nullptr) return;
  Edr_Layout_List_destroyContent(list);
  Edr_Layout_List_destroy(list);
  list = nullptr;
}

// While a header or footer is laid out: the page's lists, packer and box set aside, and fresh lists and a
// temporary packer over the given box in their place; everything is put back when the scope ends.
class MasterScope {
 public:
  explicit MasterScope(Layout_State *page)
      : page_(page), list_(page->list), secondary_(page->secondaryList), packer_(page->packer),
        pageBox_(page->pageBox), lastChild_(page->children != nullptr ? page->children->last : nullptr) {}
  ~MasterScope() {
    if (opened_) {
      destroyList(page_->list);
      destroyList(page_->secondaryList);
    }
    page_->list = list_;
    page_->secondaryList = secondary_;
    if (opened_) Packer_destroy(page_->packer);
    page_->packer = packer_;
    page_->pageBox = pageBox_;
  }
  MasterScope(const MasterScope &) = delete;
  MasterScope &operator=(const MasterScope &) = delete;

  long open(const BoundingBox &box) {
    Edr_Layout_List *list = Edr_Layout_List_create();
    if (list == nullptr) return layout_err::kNoMemory;
    Packer *packer = nullptr;
    if (long err = Packer_create(&box, &packer); err != 0) {
      Edr_Layout_List_destroy(list);
      return err;
    }
    page_->list = list;
    page_->secondaryList = nullptr;
    page_->packer = packer;
    opened_ = true;
    return 0;
  }
  Packer *packer() const { return page_->packer; }
  long finishChildren() { return finishNewChildren(page_, lastChild_); }
  // The box of what was placed in the temporary packer; false when nothing was.
  bool used(BoundingBox *box) const {
    BoundingBox *u = nullptr;
    Packer_usedArea(page_->packer, &u);
    *box = *u;
    return !emptyBox(*u);
  }
  void move(int32_t dy) {
    if (dy == 0) return;
    Edr_Layout_List_moveByOffset(page_->list, 0, dy);
    if (page_->secondaryList != nullptr) Edr_Layout_List_moveByOffset(page_->secondaryList, 0, dy);
  }
  void discard() {
    Edr_Layout_List_destroyContent(page_->list);
    if (page_->secondaryList != nullptr) Edr_Layout_List_destroyContent(page_->secondaryList);
  }
  // Hands the content over to the shared record, to be placed at the page's foot once its height is known.
  void defer(int32_t lowest, int32_t margin) {
    Layout_StateShared *shared = page_->shared;
    shared->pendingFooter = page_->list;
    shared->pendingFooterBehind = page_->secondaryList;
    shared->pendingFooterLowest = lowest;
    shared->pendingFooterMargin = margin;
    page_->list = nullptr;
    page_->secondaryList = nullptr;
  }
  // Joins the content into the set-aside list, the secondary list behind the flow after it.
  long commit() {
    long err = Edr_Layout_List_concatenate(list_, page_->list);
    if (err == 0 && page_->secondaryList != nullptr) {
      Edr_Layout_List_moveBehind(page_->secondaryList, kFlowZOrder);
      err = Edr_Layout_List_concatenate(list_, page_->secondaryList);
    }
    return err;
  }

 private:
  Layout_State *page_;
  Edr_Layout_List *list_;
  Edr_Layout_List *secondary_;
  Packer *packer_;
  BoundingBox pageBox_;
  Layout_State *lastChild_;
  bool opened_ = false;
};

// The section's side margins for headers and footers, capped outside paged layout.
void sideMargins(const Layout_State *page, const Edr_Style_Context *sectionStyle, int32_t *left, int32_t *right) {
  *left = 0;
  *right = 0;
  if (sectionStyle != nullptr) {
    Layout_Style_getLength(sectionStyle, P::Edr_Style_PropertyType_MarginLeft, left);
    Layout_Style_getLength(sectionStyle, P::Edr_Style_PropertyType_MarginRight, right);
  }
  if (page->flowMode == kLayout_FlowPaged) return;
  int32_t cap = clamp32((int64_t{page->pageBox.x1} - page->pageBox.x0) / kSideMarginDivisor);
  if (*left > cap) *left = cap;
  if (*right > cap) *right = cap;
}

long layOutHeader(Layout_State *page, Edr_Object *group, Edr_Style_Context *sectionStyle, int32_t left, int32_t right,
                  int32_t *height) {
  *height = 0;
  const BoundingBox pb = page->pageBox;
  // The header lies in the page's upper half.
  BoundingBox half = {pb.x0, clamp32(int64_t{pb.y0} / 2), pb.x1, pb.y1};
  Edr_Style_Context *style = nullptr;
  if (long err = groupStyle(page, group, sectionStyle, &style); err != 0) return err;
  MasterScope scope(page);
  long err = scope.open(half);
  if (err == 0) err = layOutGroup(page, group, style, left, right);
  if (err == kLayout_DoesNotFit) err = 0;
  if (err == 0) err = scope.finishChildren();
  if (err == 0) {
    BoundingBox used{};
    int64_t h = scope.used(&used) ? int64_t{pb.y1} - used.y0 : 0;
    if (page->flowMode != kLayout_FlowPaged && h > (int64_t{pb.y1} - pb.y0) / kHeaderShareDivisor) {
      scope.discard();
      h = 0;
    }
    *height = clamp32(h < 0 ? 0 : h);
    err = scope.commit();
  } else {
    scope.discard();
  }
  Edr_Style_Context_destroy(style);
  return err;
}

long layOutFooter(Layout_State *page, Edr_Object *group, Edr_Style_Context *sectionStyle, int32_t left, int32_t right,
                  int32_t *height) {
  *height = 0;
  const BoundingBox pb = page->pageBox;
  Edr_Style_Context *style = nullptr;
  if (long err = groupStyle(page, group, sectionStyle, &style); err != 0) return err;
  int32_t margin = 0;
  Layout_Style_getLength(style, P::Edr_Style_PropertyType_MarginBottom, &margin);
  // The page box reaches down by the page's own height, so that the footer can flow below the page bottom.
  int64_t bottom = pb.y0;
  int32_t extended = bottom < kLowestExtensibleBottom ? INT32_MIN : clamp32(2 * bottom - pb.y1);
  BoundingBox box = {pb.x0, extended, pb.x1, pb.y1};
  const int32_t line = clamp32(bottom + margin);
  bool below = false;
  const int32_t type = Edr_Internal_docType(page->document);
  const bool sheet = type == edr_doctype::kExcel || type == edr_doctype::kSsml;
  // A sheet's page ends where its grid does: its footer waits for that bottom.
  const bool deferred = sheet && pb.y0 <= kLayout_UnboundedBelow && page->flowMode == kLayout_FlowPaged &&
                        page->shared != nullptr && page->shared->pendingFooter == nullptr;
  MasterScope scope(page);
  long err = scope.open(box);
  if (err == 0) {
    page->pageBox = box;
    if (!sheet && line < pb.y1) {
      BoundingBox above = {pb.x0, line, pb.x1, pb.y1};
      err = Packer_place(scope.packer(), &above);
      below = true;
    }
  }
  if (err == 0) err = layOutGroup(page, group, style, left, right);
  if (err == kLayout_DoesNotFit) err = 0;
  if (err == 0) err = scope.finishChildren();
  if (err == 0) {
    BoundingBox used{};
    int64_t content = 0;
    bool any = scope.used(&used);
    if (any) {
      // Blocks claim their band up to the area's top: below the line the footer's content starts at it.
      content = int64_t{below && used.y1 > line ? line : used.y1} - used.y0;
      // The footer's lowest point comes up to its margin above the page bottom.
      if (!deferred && used.y0 < line) scope.move(clamp32(int64_t{line} - used.y0));
    }
    int64_t h = content + margin;
    *height = clamp32(h < 0 ? 0 : h);
    if (deferred && any)
      scope.defer(used.y0, margin);
    else
      err = scope.commit();
  } else {
    scope.discard();
  }
  Edr_Style_Context_destroy(style);
  return err;
}

// ---- Page numbers in Hangul headers ----------------------------------------------------------------------

long pageNumberCallback(Edr *doc, Edr_Object *object, int *stop, int *, void *data) {
  Edr_StyleRule *rule = nullptr;
  long err = Edr_Obj_Internal_getStyleRule(doc, object, &rule);
  if (err != 0) return err;
  if (rule != nullptr && Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_WenaxInsertPageNumber) != nullptr) {
    *static_cast<int *>(data) = 1;
    *stop = 1;
  }
  Edr_StyleRule_destroy(rule);
  return 0;
}

// ---- Hangul master pages ---------------------------------------------------------------------------------

// The variant low byte an id asks for on page number n.
uint32_t headerVariant(uint32_t id, int32_t n) {
  if ((id & kHangulVariantMask) == 0) return 0;
  return (n & 1) ? 2 : 1;
}

uint32_t masterVariant(uint32_t id, int32_t n, bool landscape) {
  uint32_t o = landscape ? kHangulLandscapeVariants : 0;
  uint32_t low = id & kHangulVariantMask;
  if (low == 0 || low == kHangulLandscapeVariants) return o;
  return o + ((n & 1) ? 2 : 1);
}

struct HangulWanted {
  bool wanted;
  uint32_t id;
  uint32_t variant;
  bool exact;
  bool found;
  Edr_Object *group;
  int32_t types;
};

struct HangulSearch {
  HangulWanted slot[4];  // by kind: header, footer, background, master group
};

bool matches(const HangulWanted &w, uint32_t number) {
  if (w.exact) return number == w.id;
  return (number >> kHangulVariantBits) == (w.id >> kHangulVariantBits) && (number & kHangulVariantMask) == w.variant;
}

long hangulCallback(Edr *doc, Edr_Object *group, uint32_t number, int32_t kind, int *stop, void *data) {
  auto *s = static_cast<HangulSearch *>(data);
  HangulWanted &w = s->slot[kind & 3];
  if (w.wanted && !w.found && matches(w, number)) {
    if (long err = take(doc, group, &w.group); err != 0) return err;
    w.found = true;
    if (long err = Edr_getMasterPageType(doc, number, &w.types); err != 0) return err;
  }
  bool all = true;
  for (const HangulWanted &x : s->slot) all = all && (!x.wanted || x.found);
  if (all) *stop = 1;
  return 0;
}

// The header id and footer id of the page: its own, else those carried from an earlier section.
int32_t idOf(int32_t own, int32_t carried) { return own > 0 ? own : carried; }

// The hook form: the carried values are those of the page's description.
long hangulHook(Layout_State *page, int32_t carried[3], int32_t *pageOffset) {
  if (pageOffset != nullptr) *pageOffset = 0;
  if (page == nullptr || page->pageDesc == nullptr) return 0;
  Layout_PageDesc *d = page->pageDesc;
  long err = Layout_masterPageForHangul(page, d->sectionStyle);
  if (carried != nullptr && carried != d->carried)
    for (int i = 0; i < 3; i++) carried[i] = d->carried[i];
  if (pageOffset != nullptr) *pageOffset = d->pageNumberOffset;
  return err;
}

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

long processMasterPageGroups(const Layout_MasterPageSelection *selection, Layout_State *page,
                             Edr_Style_Context *sectionStyle, int32_t *headerHeight, int32_t *footerHeight) {
  if (headerHeight != nullptr) *headerHeight = 0;
  if (footerHeight != nullptr) *footerHeight = 0;
  if (selection == nullptr || page == nullptr || page->document == nullptr) return layout_err::kBadArgument;
  NeverBreak guard(page);
  Edr_Object *header = selection->header, *footer = selection->footer;
  long err = underlapMasterPageGroup(selection->under[0], page, sectionStyle);
  if (err == 0) err = underlapMasterPageGroup(selection->under[1], page, sectionStyle);
  int32_t left = 0, right = 0;
  sideMargins(page, sectionStyle, &left, &right);
  int32_t h = 0, f = 0;
  if (err == 0 && header != nullptr) err = layOutHeader(page, header, sectionStyle, left, right, &h);
  if (err == 0 && footer != nullptr) err = layOutFooter(page, footer, sectionStyle, left, right, &f);
  if (err != 0) return err;
  if (headerHeight != nullptr) *headerHeight = h;
  if (footerHeight != nullptr) *footerHeight = f;
  return 0;
}

long underlapMasterPageGroup(Edr_Object *group, Layout_State *page, Edr_Style_Context *style) {
  if (group == nullptr) return 0;
  if (page == nullptr || page->document == nullptr) return layout_err::kBadArgument;
  NeverBreak guard(page);
  Edr_Style_Context *own = nullptr;
  if (long err = groupStyle(page, group, style, &own); err != 0) return err;
  Packer *packer = nullptr;
  long err = Packer_create(&page->pageBox, &packer);
  if (err == 0) {
    Packer *kept = page->packer;
    const BoundingBox keptBox = page->pageBox;
    page->packer = packer;
    err = layOutGroup(page, group, own, 0, 0);
    if (err == kLayout_DoesNotFit) err = 0;
    page->packer = kept;
    page->pageBox = keptBox;
    Packer_destroy(packer);
  }
  Edr_Style_Context_destroy(own);
  return err;
}

int containsPageNumber(Edr *document, Edr_Object *group) {
  if (document == nullptr || group == nullptr) return 0;
  int found = 0;
  if (Edr_traverse(document, pageNumberCallback, nullptr, &found, 1, group) != 0) return 0;
  return found;
}

long Layout_masterPageForHangul(Layout_State *page, Edr_Style_Context *sectionStyle) {
  if (page == nullptr || page->pageDesc == nullptr || page->document == nullptr) return 0;
  Layout_PageDesc *d = page->pageDesc;
  int32_t *applied = &d->carried[0];
  if (*applied >= d->page && *applied > 0) return 0;
  NeverBreak guard(page);
  const int64_t n = int64_t{d->pageNumberOffset} + d->page + 1;
  const bool hidden = d->hidePageNumber != 0 || (d->showFromPageNumber > 0 && n < d->showFromPageNumber);
  const int32_t headerId = idOf(d->headerId, d->carried[1]);
  const int32_t footerId = idOf(d->footerId, d->carried[2]);
  const int32_t masterId = hidden ? 0 : d->pageNumberId;
  // Headers and footers stay in force into the next section until it names its own.
  d->carried[1] = headerId;
  d->carried[2] = footerId;
  if (headerId <= 0 && footerId <= 0 && masterId <= 0) return 0;
  int32_t backgroundId = 0;
  if (sectionStyle != nullptr) Layout_Style_getNumber(sectionStyle, P::Edr_Style_PropertyType_WenaxWatermarkId, &backgroundId);
  const int32_t pn = static_cast<int32_t>(n & 1);
  const BoundingBox &pb = page->pageBox;
  const bool landscape = int64_t{pb.x1} - pb.x0 > int64_t{pb.y1} - pb.y0;
  HangulSearch search{};
  auto want = [&](int slot, int32_t id, uint32_t variant, bool exact) {
    if (id <= 0) return;
    search.slot[slot] = {true, static_cast<uint32_t>(id), variant, exact, false, nullptr, 0};
  };
  want(0, headerId, headerVariant(static_cast<uint32_t>(headerId), pn), false);
  want(1, footerId, headerVariant(static_cast<uint32_t>(footerId), pn), false);
  want(2, backgroundId, 0, true);
  want(3, masterId, masterVariant(static_cast<uint32_t>(masterId), pn, landscape), false);
  Edr *doc = page->document;
  long err = Edr_iterateMasterPages(doc, hangulCallback, &search);
  Selection sel;
  sel.header = search.slot[0].group;
  sel.footer = search.slot[1].group;
  sel.under[0] = search.slot[2].group;
  sel.under[1] = search.slot[3].group;
  if (err == 0 && !emptySelection(sel) && page->flowMode != kFlowModeTwo) {
    // The page's number counted from the section's base picks the first-page, odd or even variant.
    const int64_t w = int64_t{d->page} + d->pageNumberBase + d->pageNumberOffset;
    const int shift = w == 0 ? 0 : (w & 1) ? 1 : 2;
    auto keep = [&](Edr_Object *&g, int32_t types, int32_t bits) {
      if (g != nullptr && (types & bits & (0x49 << shift)) == 0) {
        Edr_Object_releaseReference(doc, g);
        g = nullptr;
      }
    };
    keep(sel.header, search.slot[0].types, kHeaderTypes);
    keep(sel.footer, search.slot[1].types, kFooterTypes);
    keep(sel.under[0], search.slot[2].types, kBackgroundTypes);
    if (hidden) {
      for (Edr_Object **g : {&sel.header, &sel.footer})
        if (*g != nullptr && containsPageNumber(doc, *g)) {
          Edr_Object_releaseReference(doc, *g);
          *g = nullptr;
        }
    }
    int32_t h = 0, f = 0;
    err = processMasterPageGroups(&sel, page, sectionStyle, &h, &f);
    if (err == 0) *applied = d->page;
  }
  releaseSelection(doc, sel);
  return err;
}

void Layout_installMasterPages(void) {
  Layout_Hooks *h = Layout_getHooks();
  h->masterPageGroups = chooseAndLayOut;
  h->masterPageForHangul = hangulHook;
}

long Layout_placePendingFooter(Layout_State *page) {
  Layout_StateShared *shared = page != nullptr ? page->shared : nullptr;
  if (shared == nullptr || shared->pendingFooter == nullptr) return 0;
  Edr_Layout_List *list = shared->pendingFooter, *behind = shared->pendingFooterBehind;
  shared->pendingFooter = shared->pendingFooterBehind = nullptr;
  long err = 0;
  if (page->list != nullptr && page->rootContainer != nullptr) {
    const int64_t bottom = page->rootContainer->box.y0;
    // A page left without a bottom keeps the footer where it was laid out, at its top.
    if (bottom > kLayout_UnboundedBelow) {
      const int32_t dy = clamp32(bottom + shared->pendingFooterMargin - shared->pendingFooterLowest);
      Edr_Layout_List_moveByOffset(list, 0, dy);
      if (behind != nullptr) Edr_Layout_List_moveByOffset(behind, 0, dy);
    }
    err = Edr_Layout_List_concatenate(page->list, list);
    if (err == 0 && behind != nullptr) {
      Edr_Layout_List_moveBehind(behind, kFlowZOrder);
      err = Edr_Layout_List_concatenate(page->list, behind);
    }
  }
  destroyList(list);
  destroyList(behind);
  return err;
}
