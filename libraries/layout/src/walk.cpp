// The document walk, sections and mutations.
#include "layout/walk.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "edr/cde.h"
#include "edr/docprops.h"
#include "edr/edrinternalapi.h"
#include "edr/events.h"
#include "edr/sections.h"
#include "edr/stylecontext.h"
#include "edr/stylesheet.h"
#include "edr/traverse.h"
#include "layout/block.h"
#include "layout/box.h"
#include "layout/context.h"
#include "layout/counter.h"
#include "layout/errors.h"
#include "layout/hooks.h"
#include "layout/iter.h"
#include "layout/limits.h"
#include "layout/margin.h"
#include "layout/masterpage.h"
#include "layout/packer.h"
#include "layout/pageflow.h"
#include "layout/style.h"
#include "layoutstore/pagestore.h"
#include "layoutstore/renderbuffer.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "sheets.h"

namespace {

using V = Edr_Style_PropertyValue;

constexpr uint32_t kSectionWrapperGroupType = 35;
constexpr int32_t kStaticXDivisor = 128;
constexpr uint32_t kBoundedEdgeMask = 12;

const Layout_Hooks &hooks() { return *Layout_getHooks(); }

bool isHangul(int32_t t) { return t == edr_doctype::kHangul || t == edr_doctype::kHwpx; }

// The number before a section's first page number, which the file gives: the smallest start has none below.
int32_t firstBeforeStart(int32_t start) { return start == INT32_MIN ? INT32_MIN : start - 1; }

Cde_State *loader(Edr *doc) {
  WenaxContext *ctx = Edr_getWenaxContext(doc);
  return ctx != nullptr ? ctx->loader : nullptr;
}

// The section a root child stands for: a wrapper group stands for its first child.
Edr_Object *sectionOf(Edr_Object *child) {
  Edr_GroupData *g = Edr_getGroupData(child);
  // A wrapper without children stands for itself, so a child that is not null never yields a null
  // section.
  if (g != nullptr && g->groupType == kSectionWrapperGroupType && g->firstChild != nullptr) return g->firstChild;
  return child;
}

// A wrapped section is last only if it has no following sibling and its wrapper has none either. A
// section without a parent counts as last when nothing follows it.
bool isLastSection(Edr_Object *section) {
  if (section->next != nullptr) return false;
  Edr_Object *p = section->parent;
  if (p == nullptr) return true;
  Edr_GroupData *g = Edr_getGroupData(p);
  if (g != nullptr && g->groupType == kSectionWrapperGroupType) return p->next == nullptr;
  return true;
}

// Frees every state of the family below the first and their footnote areas.
void stateContent_destroy(Layout_State *first) {
  if (first->children != nullptr) {
    for (Layout_State *s = first->children->first; s != nullptr; s = s->next) {
      // Only a state that is not itself a footnote area frees its twin, so two states that point
      // at each other are not freed from both ends.
      if (s->twin != nullptr && !s->isFootnoteArea) {
        cleanupState(s->twin);
        Layout_State_destroy(s->twin);
        s->twin = nullptr;
      }
      cleanupState(s);
    }
  }
  Layout_StateList_recDestroy(first->children);
  // Cleared because Layout_section destroys the first state afterwards, and that state must no
  // longer point at the freed list.
  first->children = nullptr;
}

// The last page body of the section.
Layout_State *lastPage(Layout_State *first) {
  if (first->children == nullptr) return nullptr;
  // Searched backwards, since footnote areas share the list with page bodies and may stand after
  // the last one.
  for (Layout_State *s = first->children->last; s != nullptr; s = s->previous)
    if (!s->isFootnoteArea) return s;
  return nullptr;
}

// The final height of an unbounded page on its root container's box.
void finalHeight(Layout_State *page, const Edr_Style_Context *style, Margin *margins, bool widthIsMax,
                 int32_t fixedHeight, int32_t declaredHeight) {
  // The top of the page is y1 and content grows towards smaller y, so the height is y1 - y0 and a
  // taller page has a lower y0.
  if (page == nullptr || page->rootContainer == nullptr || page->flowMode != kLayout_FlowPaged) return;
  BoundingBox &box = page->rootContainer->box;
  const BoundingBox &extent = page->extentBox;
  bool empty = !Layout_Box_valid(&extent);
  // The box widens to hold its content unless the style's width was a maximum.
  if (!widthIsMax && !empty) {
    if (extent.x1 > box.x1) box.x1 = extent.x1;
    if (page->maxExtent > box.x1) box.x1 = page->maxExtent;
  }
  int32_t bottom = 0;
  Layout_Style_getLength(style, Edr_Style_PropertyType_MarginBottom, &bottom);
  // Outside compliant layout the style's bottom margin collapses with the margins left over from
  // the content, so the two are not simply added.
  if (!Edr_isCompliantLayout(page->document)) {
    Margin_collapse(margins, bottom);
    bottom = Margin_value(margins);
  }
  int64_t y0 = box.y0;
  if (!empty) {
    // The page ends one bottom margin below the content, or lower where minExtent reaches further.
    // Content down to -5000 with a margin of 300 gives -5300, but a minExtent of -6000 gives
    // -6000.
    y0 = int64_t{extent.y0} - bottom;
    if (page->minExtent < y0) y0 = page->minExtent;
  }
  // A fixed height overrides the content, while a declared one only stretches a shorter page. With
  // y1 at 0 and content down to -9000, a fixed 8000 gives y0 = -8000, but a declared 8000 leaves
  // -9000. An empty page with no declared height gets the default.
  if (fixedHeight > 0) {
    y0 = int64_t{box.y1} - fixedHeight;
  } else if (declaredHeight > 0 && int64_t{box.y1} - y0 < declaredHeight) {
    y0 = int64_t{box.y1} - declaredHeight;
  } else if (declaredHeight == 0 && empty) {
    y0 = int64_t{box.y1} - kLayout_DefaultPageHeight;
  }
  int32_t minHeight = 0;
  // Applied last, so the minimum height also wins over a fixed height that is smaller.
  if (Layout_Style_getLength(style, Edr_Style_PropertyType_MinHeight, &minHeight) && minHeight > 0 &&
      int64_t{box.y1} - y0 < minHeight)
    y0 = int64_t{box.y1} - minHeight;
  box.y0 = y0 < INT32_MIN ? INT32_MIN : y0 > INT32_MAX ? INT32_MAX : static_cast<int32_t>(y0);
}

// ---- What Hangul sections hand on --------------------------------------------------------------------

// The values a Hangul section is handed and hands on: the three carried values and the first page index.
using HandOff = std::array<int32_t, 4>;

HandOff handOffOf(const int32_t carry[3], int32_t nextFirst) { return {carry[0], carry[1], carry[2], nextFirst}; }

// The record of the section at the index when it is the same section and was handed the same values.
const Layout_SectionHandOff *knownHandOff(const Layout_Context *context, int32_t index, const Edr_Object *section,
                                          const HandOff &in) {
  if (context == nullptr || index < 0 || index >= context->handOffCount) return nullptr;
  const Layout_SectionHandOff &r = context->handOffs[index];
  // All four incoming values must match, so a change in what an earlier section hands on makes the
  // record of the next one useless and causes that section to be laid out again.
  if (r.section != section || !std::equal(in.begin(), in.end(), r.handedIn)) return nullptr;
  return &r;
}

// Keeps what the section was handed and handed on; a record past the end is left unkept, and so is one that
// finds no memory (the sections from it on are then laid out again by the next pass).
void keepHandOff(Layout_Context *context, int32_t index, const Edr_Object *section, const HandOff &in,
                 const HandOff &on) {
  // An index equal to the count appends and a larger one is refused, which keeps the records free
  // of gaps.
  if (context == nullptr || index < 0 || index > context->handOffCount) return;
  if (index >= context->handOffCapacity) {
    // Capacity doubles, but is at least 8 and at least enough for the index: 0 becomes 8, then 16.
    // The sum is in 64 bits so that a result above INT32_MAX can be recognised and treated like a
    // failed allocation.
    int64_t wanted = std::max<int64_t>({int64_t{context->handOffCapacity} * 2, 8, int64_t{index} + 1});
    void *grown = wanted > INT32_MAX
                      ? nullptr
                      : Pal_Mem_realloc(context->handOffs, static_cast<size_t>(wanted) * sizeof(Layout_SectionHandOff));
    if (grown == nullptr) {
      context->handOffCount = index;
      return;
    }
    context->handOffs = static_cast<Layout_SectionHandOff *>(grown);
    context->handOffCapacity = static_cast<int32_t>(wanted);
  }
  // Replacing a record leaves the later ones in place; knownHandOff rejects the next one if this
  // section now hands on different values.
  Layout_SectionHandOff &r = context->handOffs[index];
  r.section = section;
  std::copy(in.begin(), in.end(), r.handedIn);
  std::copy(on.begin(), on.end(), r.handedOn);
  if (index == context->handOffCount) context->handOffCount = index + 1;
}

// Finishes every child state in order with the pass's status, keeping the first error.
long finishChildren(Layout_State *first, long status) {
  if (first->children == nullptr) return 0;
  long firstError = 0;
  for (Layout_State *s = first->children->first; s != nullptr;) {
    // Read before finishPage runs, so the walk does not depend on what that call does to the
    // state.
    Layout_State *next = s->next;
    if (s->finishPage != nullptr && s->list != nullptr) {
      long err = s->finishPage(s, status);
      // A failure does not end the loop: the remaining pages are still finished, and only the
      // first error is reported.
      if (firstError == 0) firstError = err;
    }
    s = next;
  }
  return firstError;
}

}  // namespace

// Builds a first state and its first page, runs the section's group through block layout, then
// finishes the pages and tears everything down. After the early returns, err guards the layout
// steps while the cleanup runs either way. The lowest and highest changed pages are only ever
// widened, and the carried values and next first page are written back only for Hangul types.
long Layout_section(Edr *doc, int32_t index, int paginate, Edr_Style_Context *parentStyle, Edr_Object *group,
                    const Layout_Request *request, int32_t *lowest, int32_t *highest, int32_t *carry1, int32_t *carry2,
                    int32_t *carry3, int32_t *nextFirstPage) {
  Layout_State *first = Layout_State_createFirstState(doc);
  if (first == nullptr) return layout_err::kNoMemory;
  Layout_StateShared *shared = first->shared;
  if (request != nullptr) {
    // The request is copied into the shared data and the pointer aimed at the copy, so the layout
    // code does not depend on the caller's object.
    shared->requestTarget = *request;
    shared->request = &shared->requestTarget;
  }
  Edr_Style_Context *style = nullptr;
  long err = Edr_Style_Context_create(doc, &style, parentStyle, group);
  int32_t type = Edr_Internal_docType(doc);
  bool root = Edr_Internal_isRootDocument(doc) != 0;
  Layout_State *page = nullptr;
  Margin margins;
  Margin_init(&margins);
  bool widthIsMax = false;
  int32_t fixedHeight = 0, declaredHeight = 0;
  bool bounded = false;
  // A section with no display gets an empty update instead of a layout. This path returns early
  // with the carried values unchanged, so the next section is handed the same ones.
  if (err == 0 && Edr_Style_getProperty(style, Edr_Style_PropertyType_Display, nullptr, nullptr) ==
                      V::Edr_Style_PropertyValue_None) {
    Edr_Display_Update update{doc, index, 0, {0, 0, 0, 0}};
    err = Layout_Display_update(&update, first->flowMode, nullptr, 0, 0, 0, nullptr, 0, nullptr, 0, 0, 0);
    // A hidden section may have no page to update, which is not a failure here.
    if (err == edr_page::kNoSuchPage) err = 0;
    Edr_Style_Context_destroy(style);
    Layout_Counter_popAll(first);
    Layout_State_destroy(first);
    return err;
  }
  if (err == 0) {
    // The flow mode and block handler.
    Cde_State *cde = loader(doc);
    int32_t flowMode = 0, flowWidth = 0, flowHeight = 0;
    Cde_getFlowMode(cde, &flowMode, &flowWidth, &flowHeight);
    // Only a document that is not the root, passes the class test and has a flow mode with a
    // positive width takes over the loader's flow mode. Otherwise the state keeps the mode it was
    // created with.
    if (!root && Edr_Internal_Class_test(doc, 1) && flowMode != 0 && flowWidth > 0) {
      first->flowMode = flowMode;
      Edr_Style_Context_setFlags(style, static_cast<uint16_t>(flowMode == kLayout_FlowPanorel ? 3 : 1));
    }
    if (!root && first->flowMode == kLayout_FlowPanorel)
      first->processBlock = hooks().processBlockPanorel;
    else
      first->processBlock = Layout_processBlockOriginal;
    if (first->flowMode != kLayout_FlowPaged) first->blockFlags |= layout_block::kNonPaged;
    if (Edr_isWordmlDrmlDirect(doc)) first->drawingmlDirect = 1;
    // Nested documents of these types count as non-paged for the blocks even though their flow is
    // paged. The range test depends on the order of the edr_doctype values from kExcel to kHwpx.
    if (!root && first->flowMode == kLayout_FlowPaged &&
        (type == edr_doctype::kMsWord || (type >= edr_doctype::kExcel && type <= edr_doctype::kHwpx))) {
      first->blockFlags |= layout_block::kNonPaged;
      if (type == edr_doctype::kMsWord || type == edr_doctype::kHangul || type == edr_doctype::kHwpx)
        first->blockFlags |= layout_block::kNestedWord;
      first->handleWrapping = hooks().handleWrappingObjects;
    }
    // Line filling passes over the wrapping objects of a paged flow: the blocks lay them out.
    if (root && first->flowMode == kLayout_FlowPaged) first->handleWrapping = hooks().handleWrappingObjects;

    // The page size.
    int32_t width = 0, height = 0;
    bool haveWidth = Layout_Style_getLength(style, Edr_Style_PropertyType_Width, &width) != 0;
    // A negative width states a maximum: -6000 means 6000 at most, and finalHeight will then not
    // widen the page. INT32_MIN has no positive counterpart, so it becomes INT32_MAX.
    if (width < 0) {
      widthIsMax = true;
      width = width == INT32_MIN ? INT32_MAX : -width;
    }
    if (!haveWidth || width == 0) width = kLayout_DefaultPageWidth;
    bool haveHeight = Layout_Style_getLength(style, Edr_Style_PropertyType_Height, &height) != 0;
    bounded = haveHeight;
    if (haveHeight) {
      // A negative height is a fixed one: in paged flow -8000 gives a height of 8000 that
      // finalHeight enforces on an unbounded page, while 8000 lets such a page grow with its
      // content.
      bool fixed = height < 0;
      height = height == INT32_MIN ? INT32_MAX : std::abs(height);
      if (height == 0) height = kLayout_DefaultPageHeight;
      declaredHeight = height;
      if (fixed && first->flowMode == kLayout_FlowPaged) fixedHeight = height;
    }
    // Without pagination the page has no lower bound during layout, but the declared height is
    // kept and finalHeight uses it afterwards.
    if (!paginate) bounded = false;
    if (first->flowMode != kLayout_FlowPaged && cde != nullptr) {
      int32_t w = flowWidth, h = flowHeight;
      // The flow width replaces an exact width but can only narrow a maximum: with a maximum of
      // 6000, a flow width of 4000 gives 4000 and one of 9000 leaves 6000.
      if (w > 0 && (!widthIsMax || w < width)) width = w;
      if (h > 0 && bounded && h < height) height = h;
      if (first->flowMode == kLayout_FlowPanorel) bounded = false;
    }
    // The page's top is 0 and y falls downwards, so a bounded page of height 8000 runs from 0 to
    // -8000. An unbounded one reaches down to INT32_MIN until finalHeight sets its real end.
    first->pageBox = {0, bounded ? -height : INT32_MIN, width, 0};
    first->contentBox = first->pageBox;
    first->containingWidth = width;
    if (Edr_Obj_isPlaceHolder(doc, group)) first->blockFlags |= layout_block::kPlaceholder;
    if (Edr_Style_getProperty(style, Edr_Style_PropertyType_Direction, nullptr, nullptr) == V::Edr_Style_PropertyValue_Rtl)
      first->blockFlags |= layout_block::kRightToLeft;
    if (hooks().tableDropCache != nullptr) hooks().tableDropCache(first, group);

    // The page description.
    Layout_PageDesc &d = shared->firstPageDesc;
    // The description only borrows the style, which this function destroys itself; the pointer is
    // cleared before that.
    d.sectionStyle = style;
    d.section = index;
    d.boundedHeight = bounded ? 1 : 0;
    Edr_Style_Property startValue{};
    bool haveStart = Edr_Style_getProperty(style, Edr_Style_PropertyType_WenaxPageNumberStart, nullptr,
                                           startValue.data.bytes) == V::Edr_Style_PropertyValue_Kind_Number;
    int32_t start = startValue.data.number;
    int32_t previousLast = 0, fn = 0, en = 0;
    bool notes = false;
    {
      // The braces limit the unlocked span to these reads of the previous section's page and note
      // numbers.
      layout_internal::SheetsUnlocked unlocked(doc);
      previousLast = Edr_Layout_getSectionLastPageNumber(doc, index - 1);
      notes = Edr_Layout_getSectionLastNoteNumbers(doc, index - 1, &fn, &en) != 0;
    }
    if (type == edr_doctype::kMsWord || type == edr_doctype::kWordml) {
      // The base is the number before the first page, so a start of 5 is stored as 4. For these
      // types any section may restart the numbering; without a start it goes on from the previous
      // section.
      d.pageNumberBase = haveStart ? firstBeforeStart(start) : previousLast;
    } else if (isHangul(type)) {
      d.pageNumberBase = 0;
      Edr_Style_Property p{};
      if (Edr_Style_getProperty(style, Edr_Style_PropertyType_WenaxShowFromPageNumber, nullptr, p.data.bytes) != 0)
        d.showFromPageNumber = p.data.number;
    } else if (index > 0) {
      // For the remaining types only the first section honours a start number, and later ones
      // continue from the section before.
      d.pageNumberBase = previousLast;
    } else {
      d.pageNumberBase = haveStart ? firstBeforeStart(start) : 0;
    }
    if (notes) {
      d.lastFootnoteNumber = fn;
      d.lastEndnoteNumber = en;
    }
    d.page = request != nullptr ? request->firstPage : 0;
    // Hangul pages are indexed from what the earlier sections handed on, which replaces the first
    // page named by a request.
    if (isHangul(type)) d.page = *nextFirstPage;
    d.carried[0] = *carry1;
    d.carried[1] = *carry2;
    d.carried[2] = *carry3;

    int samePage = hooks().sectionHasSamePageFootnotes != nullptr && hooks().sectionHasSamePageFootnotes(doc, group, style);
    // On success page is the section's first page. It stays null if an earlier step failed, which
    // is why the later steps test it.
    err = Layout_Page_initFirstState(first, &page, &d, samePage);
  }
  if (err == 0 && first->flowMode != kLayout_FlowPanorel) {
    err = Layout_masterPage(page, style);
    Packer_setOverrun(page->packer, 1);
    // The footnote area is set up only after the master page has been laid out on the page without
    // an error.
    if (err == 0) err = Layout_Page_setUpFootnoteArea(page);
  }
  // A placeholder section gets its page and goes through the finishing steps, but its content is
  // not laid out.
  if (err == 0 && !(first->blockFlags & layout_block::kPlaceholder)) {
    // Outside paged flow the content is inset by a fraction of the page width: a width of 12800
    // gives 12800 / 128 = 100. Paged flow has no such inset.
    int32_t staticX = first->flowMode != kLayout_FlowPaged ? first->pageBox.x1 / kStaticXDivisor : 0;
    uint32_t edgeMask = bounded ? kBoundedEdgeMask : 0;
    if (request != nullptr && request->start.object != nullptr) {
      layout_internal::SheetsUnlocked unlocked(doc);
      // A request that starts inside the section needs the chain of objects leading to its start,
      // and it has to be in the shared data before block layout begins.
      err = Edr_Obj_findLineage(doc, request->start.object, &shared->lineage);
    }
    ObjInfo item{};
    item.style = style;
    item.object = group;
    item.length = 1;
    // The layout calls get this pointer by address and may move it on to a later page, while page
    // stays on the first one.
    Layout_State *state = page;
    if (err == 0 && type == edr_doctype::kWordml) {
      if (hooks().documentHasNotes != nullptr && hooks().documentHasNotes(doc))
        state->blockFlags |= layout_block::kHasNotes;
      err = Layout_processBlockObject(&state, &item, staticX, staticX, &margins, edgeMask);
      bool last = isLastSection(group);
      // Endnotes come before footnotes, and both continue from the state and margins that the body
      // left, so the order of these calls decides where the notes land.
      if (err == 0 && hooks().processSectionEndnotes != nullptr)
        err = hooks().processSectionEndnotes(&state, group, last, style, staticX, staticX, &margins, edgeMask);
      if (err == 0 && hooks().processSectionFootnotes != nullptr)
        err = hooks().processSectionFootnotes(&state, group, last, style, staticX, staticX, &margins, edgeMask);
    } else if (err == 0) {
      err = Layout_processBlockObject(&state, &item, staticX, staticX, &margins, edgeMask);
    }
    if (err == 0 && hooks().processSectionAnnotations != nullptr)
      err = hooks().processSectionAnnotations(&state, group, style, staticX, staticX, &margins, edgeMask);
  }
  // Only an unbounded page needs its height worked out after the content. This also runs after a
  // failed layout, and finalHeight accepts a missing last page.
  if (page != nullptr && !bounded) finalHeight(lastPage(first), style, &margins, widthIsMax, fixedHeight, declaredHeight);
  if (page != nullptr) {
    // Placed after finalHeight, because the bottom edge of an unbounded page is not settled before
    // that. An error here counts only if there was none earlier.
    long placed = Layout_placePendingFooter(lastPage(first));
    if (err == 0) err = placed;
  }
  if (page != nullptr && isHangul(type)) {
    Layout_State *lp = lastPage(first);
    int32_t offset = 0;
    if (lp != nullptr && hooks().masterPageForHangul != nullptr) {
      Packer *temporary = nullptr;
      Packer *kept = lp->packer;
      // The hook works with a temporary packer so that the page's own one is left as it was. The
      // page's packer is put back before the temporary one is destroyed, so the page never holds a
      // destroyed packer.
      if (Packer_create(&lp->pageBox, &temporary) == 0) {
        lp->packer = temporary;
        long e = hooks().masterPageForHangul(lp, lp->pageDesc->carried, &offset);
        if (err == 0) err = e;
        lp->packer = kept;
        Packer_destroy(temporary);
      }
    }
    // The next section starts after the last page plus the offset the hook reported: page 4 with
    // offset 1 hands on 6. If the hook did not run, the offset is 0 and 5 is handed on.
    if (lp != nullptr) {
      *carry1 = lp->pageDesc->carried[0];
      *carry2 = lp->pageDesc->carried[1];
      *carry3 = lp->pageDesc->carried[2];
      *nextFirstPage = lp->pageDesc->page + offset + 1;
    }
  }
  Layout_Counter_popAll(first);
  // finishPage is told only about a stop; with any other error the pages are finished with status
  // 0, and the earlier error is still the one returned.
  long finished = finishChildren(first, err == layout_err::kStopped ? err : 0);
  if (err == 0) err = finished;
  // Read after the pages are finished, so that changes recorded during finishing count too, and
  // before the state is destroyed.
  if (shared->lowestChangedPage < *lowest) *lowest = shared->lowestChangedPage;
  if (shared->highestChangedPage > *highest) *highest = shared->highestChangedPage;
  // The child states go first and the first state last. In between, the borrowed section style is
  // detached from the description, the background style it still holds is destroyed, and then the
  // section's own style context is released.
  stateContent_destroy(first);
  shared->firstPageDesc.sectionStyle = nullptr;
  if (shared->firstPageDesc.backgroundStyle != nullptr) Edr_Style_Context_destroy(shared->firstPageDesc.backgroundStyle);
  shared->firstPageDesc.backgroundStyle = nullptr;
  Edr_Style_Context_destroy(style);
  Layout_State_destroy(first);
  return err;
}

namespace {

// What one pass over the root's sections reads.
struct SectionPass {
  Edr *doc;
  const Layout_Request *request;
  Layout_Context *context;
  Edr_Object *rootGroup;
  Edr_Style_Context *rootStyle;
  // When set, sections take this as their parent style instead of rootStyle.
  Edr_Style_Context *contentStyle;
  int32_t type;
  // A style sheet change makes a full pass lay out unchanged sections too, except under on-demand
  // loading.
  bool sheetsChanged;
  // Every section is laid out, whether it changed or not.
  bool everySection = false;
};

// Lays out the sections the pass asks for, in order, and on a full pass drops the sections past the last;
// *all false when a section's layout stopped the pass.
long layOutSections(const SectionPass &w, int32_t *lowest, int32_t *highest, bool *all) {
  Edr *doc = w.doc;
  const Layout_Request *request = w.request;
  Layout_Context *context = w.context;
  const int32_t type = w.type;
  // A request narrows the pass to one section, but the loop still visits the others to count them
  // and collect what they handed on.
  int32_t firstSection = request != nullptr ? request->section : 0;
  int32_t lastSection = request != nullptr ? request->section : INT32_MAX;
  int32_t carry[3] = {0, 0, 0};
  int32_t nextFirst = 0;
  int32_t count = 0;
  long err = 0;
  *all = true;
  bool onDemand = Edr_Internal_getOnDemandLoading(doc) != 0;
  bool carries = isHangul(type) && context != nullptr;
  for (Edr_Object *child = Edr_getFirstObjectInGroup(w.rootGroup); child != nullptr;
       child = Edr_getNextObjectInGroup(child)) {
    uint32_t t = Edr_getObjectType(child);
    if (t == Edr_ObjectType_Style) {
      const Edr_Style_Property *p = Edr_getStyleData(child);
      // Style children act on the root style as they are met, so they affect the sections after
      // them and not those already laid out.
      if (p != nullptr) err = Edr_Style_applyProperty(w.rootStyle, p);
      if (err != 0) break;
      continue;
    }
    if (t != Edr_ObjectType_Group) continue;
    Edr_Object *section = sectionOf(child);
    // Skipped sections are counted too, so an index depends only on a section's place among the
    // groups.
    int32_t index = count++;
    // A Hangul section's page index and carried values come from the sections before it, which this pass
    // may leave alone: what they handed on when last laid out stands in for them.
    const HandOff in = handOffOf(carry, nextFirst);
    const Layout_SectionHandOff *known = carries ? knownHandOff(context, index, section, in) : nullptr;
    bool inRange = index >= firstSection && index <= lastSection;
    bool sectionChanged = Edr_isObjectChanged(section) || Edr_isObjectChanged(child);
    // In a full pass, a section is laid out if one of these holds: every section was asked for, it
    // or its wrapper changed, the style sheets changed without on-demand loading, or it is a
    // Hangul section with no matching record.
    if (!inRange || !(w.everySection || request != nullptr || sectionChanged || (w.sheetsChanged && !onDemand) ||
                      (carries && known == nullptr))) {
      // A skipped section passes on its recorded values. Without a record the current values
      // simply go on to the next section.
      if (known != nullptr) {
        std::copy(std::begin(known->handedOn), std::begin(known->handedOn) + 3, carry);
        nextFirst = known->handedOn[3];
      }
      continue;
    }
    bool paginate = type != kLayout_DocTypeUnpaged && type != edr_doctype::kHtml;
    // A full pass marks the section's old pages outdated before laying it out; a request leaves
    // the other pages as they are.
    if (paginate && request == nullptr) {
      {
        layout_internal::SheetsUnlocked unlocked(doc);
        err = Edr_Layout_outdatePages(doc, index);
      }
      if (err != 0) break;
    }
    err = Layout_section(doc, index, paginate ? 1 : 0, w.contentStyle != nullptr ? w.contentStyle : w.rootStyle,
                         section, request, lowest, highest, &carry[0], &carry[1], &carry[2], &nextFirst);
    // A stopped section clears *all, which keeps the pruning below from running on an incomplete
    // count and ends the page-count loop in Layout_walkEdr.
    if (err != 0) {
      *all = false;
      break;
    }
    // A request lays out only part of its section: what that hands on is not the whole section's.
    if (carries && request == nullptr) keepHandOff(context, index, section, in, handOffOf(carry, nextFirst));
    // The changed marks are cleared only after a successful layout, so a section that failed is
    // tried again in the next pass. A wrapper carries its own mark and is cleared as well.
    Edr_Object_clearHeaderBits(section, edr_hdr::kChanged);
    if (child != section) Edr_Object_clearHeaderBits(child, edr_hdr::kChanged);
    if (paginate) {
      {
        layout_internal::SheetsUnlocked unlocked(doc);
        err = Edr_Layout_prunePages(doc);
      }
      if (err != 0) {
        *all = false;
        break;
      }
    }
  }
  // Only a complete pass has seen all the sections, so only then is count the true number and safe
  // to use as the limit for dropping later ones.
  if (err == 0 && *all && request == nullptr) {
    int32_t flowMode = 0, flowWidth = 0, flowHeight = 0;
    Cde_getFlowMode(loader(doc), &flowMode, &flowWidth, &flowHeight);
    if (flowMode != kLayout_FlowPanorel) {
      layout_internal::SheetsUnlocked unlocked(doc);
      err = Edr_Layout_pruneSections(doc, count);
    }
    // Hand-off records past the last section are dropped as well, so a section added later at such
    // an index does not meet an old record.
    if (context != nullptr && context->handOffCount > count) context->handOffCount = count;
  }
  return err;
}

}  // namespace

// Opens the layout context, takes the locks, builds the root style and runs layOutSections until
// the page count settles. Each resource has its own flag or pointer, so the common ending undoes
// exactly what was obtained, whichever step failed.
long Layout_walkEdr(Edr *doc, const Layout_Request *request) {
  Layout_Context *context = Edr_getLayoutContext(doc);
  WenaxContext *engine = Edr_getWenaxContext(doc);
  int32_t lowest = INT32_MAX, highest = 0;
  long err = Layout_openDoc(context);
  bool opened = err == 0;
  bool claimed = false;
  bool locked = false;
  Edr_Style_Context *rootStyle = nullptr;
  Edr_Style_Context *contentStyle = nullptr;
  int32_t type = Edr_Internal_docType(doc);
  // A nested document claims the extended render buffer when it is in use; a refused claim is
  // reported as lack of memory and no section is laid out.
  if (err == 0 && !Edr_Internal_isRootDocument(doc) && Cde_extendedRenderBufferInUse(engine)) {
    claimed = Edr_Layout_claimRenderBuffer(engine, 0) != 0;
    if (!claimed) err = layout_err::kNoMemory;
  }
  int changed = 0;
  if (err == 0) {
    // The lock also reports whether the sheets have changed, which becomes the sheetsChanged value
    // of the pass.
    err = Edr_StyleSheets_lock(doc, &changed);
    locked = err == 0;
  }
  Edr_Object *rootGroup = Edr_getRootGroup(doc);
  if (err == 0) err = Edr_Style_Context_create(doc, &rootStyle, nullptr, rootGroup);
  if (err == 0) err = Edr_Style_Context_copyAndRelease(&rootStyle);
  if (err == 0 && hooks().clearCommentSelections != nullptr) hooks().clearCommentSelections(doc);
  if (err == 0 && rootGroup != nullptr) {
    SectionPass pass{doc, request, context, rootGroup, rootStyle, contentStyle, type, changed != 0};
    // The limit is tested after the layout, so at most Layout_PageCountPasses + 1 layouts run: a
    // limit of 2 allows three. The bound is needed because showing a new count can itself change
    // the number of pages.
    for (int32_t passes = 0;; passes++) {
      bool all = true;
      err = layOutSections(pass, &lowest, &highest, &all);
      // Page-count texts were laid out before the pages were counted: when the count that came out is not
      // the one they show, every section is laid out again with it (one laid out earlier may show it too).
      if (err != 0 || !all || request != nullptr || context == nullptr || context->pageCountShown == 0 ||
          passes >= Layout_PageCountPasses)
        break;
      int32_t pages = 0;
      {
        layout_internal::SheetsUnlocked unlocked(doc);
        err = Edr_Layout_countPages(doc, &pages);
      }
      // When the texts show 9 and 10 pages came out, the loop runs again with 10; if that pass
      // also gives 10, it ends here.
      if (err != 0 || pages <= 0 || pages == context->pageCount) break;
      context->pageCount = pages;
      // The pass over every section finds the page-count texts again, if any are left.
      context->pageCountShown = 0;
      pass.everySection = true;
    }
  }
  // The highest changed page fills the upper 32 bits and the lowest the lower: pages 2 to 5 give
  // 0x0000000500000002. If nothing changed, the lowest is INT32_MAX and the highest 0, so the
  // lowest is above the highest.
  int64_t range = (static_cast<int64_t>(highest) << 32) | static_cast<uint32_t>(lowest);
  // Sent after a failed pass too, and before the context is closed and the style sheets are
  // unlocked.
  Edr_Event_dispatchInfo(doc, kLayout_InfoPassDone, range);
  if (opened) Layout_closeDoc(context);
  if (contentStyle != nullptr) Edr_Style_Context_destroy(contentStyle);
  if (rootStyle != nullptr) Edr_Style_Context_destroy(rootStyle);
  if (Edr_StyleData *data = Edr_getDocStyleData(doc); data != nullptr) Edr_StyleData_destroyCache(data);
  if (locked) Edr_StyleSheets_unlock(doc);
  if (claimed) Edr_Layout_freeRenderBuffer(engine);
  // Stopping because the requested pages are done is the normal end of a request, so callers see
  // it as success.
  return err == kLayout_StoppedAfterRequest ? 0 : err;
}

// Tries to lay out just the changed page. Whenever the page's stored start can no longer be relied
// on, or the layout fails, the caller is told to run a full pass instead.
long Layout_Mutation_apply(Edr *doc, const Layout_Mutation *mutation) {
  Edr_Layout_Page *page = nullptr;
  if (Edr_Layout_getPage(&page, doc, mutation->section, mutation->page, Edr_Layout_Access_Read) != 0)
    return kLayout_MutationNeedsFullPass;
  Layout_Request request{};
  request.section = mutation->section;
  request.firstPage = mutation->page;
  request.lastPage = mutation->page;
  // The start is copied out before the page is released, as the page must not be read after that.
  request.start = {page->start.object, page->start.position, nullptr};
  Edr_Layout_releasePage(page, Edr_Layout_Access_Read);
  Edr_Object *start = request.start.object;
  // Only the first page may lack a start object, since its layout begins with the section itself.
  if (start == nullptr && mutation->page != 0) return kLayout_MutationNeedsFullPass;
  if (start != nullptr) {
    if (hooks().isFootnote != nullptr && hooks().isFootnote(doc, start)) return kLayout_MutationNeedsFullPass;
    if (Edr_getObjectType(start) == Edr_ObjectType_Text) {
      Edr_TextData *t = Edr_getTextData(start);
      // The text may have become shorter than the stored start: position 120 in a text of 80
      // characters needs a full pass, while a position equal to the count is still accepted.
      if (t == nullptr || t->count < request.start.position) return kLayout_MutationNeedsFullPass;
    }
    int32_t section = 0;
    // Failure means the start object no longer leads to a section, so layout cannot resume from
    // it.
    if (Edr_Obj_getSectionNumber(doc, start, &section) != 0) return kLayout_MutationNeedsFullPass;
  }
  return Layout_walkEdr(doc, &request) == 0 ? kLayout_MutationDone : kLayout_MutationNeedsFullPass;
}

// Has nothing to free, since Layout_Mutation_apply keeps its request on the stack.
void Layout_Mutation_release(void) {}
