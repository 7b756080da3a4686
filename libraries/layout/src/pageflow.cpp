// The page flow and layout's display containers.
#include "layout/pageflow.h"

#include <climits>
#include <cstring>

#include "display/clip.h"
#include "edr/docprops.h"
#include "edr/edrinternalapi.h"
#include "edr/stylecontext.h"
#include "edr/stylesheet.h"
#include "layout/box.h"
#include "layout/context.h"
#include "layout/errors.h"
#include "layout/hooks.h"
#include "layout/iter.h"
#include "layout/margin.h"
#include "layout/masterpage.h"
#include "layout/packer.h"
#include "layout/style.h"
#include "layoutstore/displaylist.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "sheets.h"
#include "wasp/bbox.h"

namespace {

// Passed to the style calls both as the page's starting colour and as the fallback when a
// background colour is read.
constexpr int kStandardWhite = 16;
constexpr int32_t kShrinkMargin = 2048;            // 1/32 inch around each object
constexpr int32_t kLargeTextSize = 71 << 16;       // points
constexpr int32_t kLargeTextStretchPercent = 108;

const Layout_Hooks &hooks() { return *Layout_getHooks(); }

// A box with no width or no height counts as empty, and so does one whose edges are the wrong way
// round.
bool emptyBox(const BoundingBox &b) { return !(b.x0 < b.x1 && b.y0 < b.y1); }

// The content is released before the list that holds it. Taking the pointer by reference lets it
// be nulled here, so a second call on the same field does nothing.
void destroyList(Edr_Layout_List *&list) {
  if (list == nullptr) return;
  Edr_Layout_List_destroyContent(list);
  Edr_Layout_List_destroy(list);
  list = nullptr;
}

// The copy takes a reference of its own on the section style, because destroyDesc gives one back.
// The background style is dropped instead of shared: the copy holds no reference on it, so keeping
// the pointer would lead to one release too many.
Layout_PageDesc *copyDesc(const Layout_PageDesc *d) {
  auto *c = static_cast<Layout_PageDesc *>(Pal_Mem_malloc(sizeof(Layout_PageDesc)));
  if (c == nullptr) return nullptr;
  *c = *d;
  if (c->sectionStyle != nullptr) c->sectionStyle = Edr_Style_Context_newRef(c->sectionStyle);
  c->backgroundStyle = nullptr;
  return c;
}

// Animation commands are not released here; cleanupState does that just before it calls this.
void destroyDesc(Layout_PageDesc *d) {
  if (d == nullptr) return;
  if (d->sectionStyle != nullptr) Edr_Style_Context_destroy(d->sectionStyle);
  if (d->backgroundStyle != nullptr) Edr_Style_Context_destroy(d->backgroundStyle);
  Pal_Mem_free(d);
}

long makeContainer(DisplayCont **out, Edr *doc, const Layout_PageDesc *d, const BoundingBox &box) {
  DisplayCont_Header h{};
  h.document = doc;
  h.section = d->section;
  h.page = d->page;
  h.box = box;
  return Layout_Container_create(out, &h, nullptr);
}

// The packer of a footnote area spanning the page width from the body bottom to the body top, twinned with
// the body's.
long rebuildFootnotePacker(Layout_State *body, Layout_State *area) {
  // The body must already have its description and packer, since the area's limits are read from
  // them.
  const Layout_PageDesc *d = body->pageDesc;
  // Heights grow upwards here: the bottom of the body is y0 and the top is y1, the order emptyBox
  // expects.
  BoundingBox box = {body->pageBox.x0, d->bodyBottom, body->pageBox.x1, d->bodyTop};
  Packer *p = nullptr;
  // The new packer is made before the old one is destroyed, so a failure leaves the area with the
  // packer it had.
  if (long err = Packer_create(&box, &p); err != 0) return err;
  Packer_destroy(area->packer);
  area->packer = p;
  // The whole description is overwritten below, so the two pointers the area holds itself are
  // saved first: the background style is put back and the old section style is released.
  Edr_Style_Context *background = area->pageDesc->backgroundStyle;
  // The area's description holds a reference on its section's style of its own: the one it held goes.
  Edr_Style_Context *section = area->pageDesc->sectionStyle;
  *area->pageDesc = *d;
  area->pageDesc->backgroundStyle = background;
  // The new reference is taken before the old one is given back. Where both are the same style,
  // the reverse order could drop its last reference too early.
  if (area->pageDesc->sectionStyle != nullptr) area->pageDesc->sectionStyle = Edr_Style_Context_newRef(d->sectionStyle);
  if (section != nullptr) Edr_Style_Context_destroy(section);
  // Each packer is told of the other, so replacing either means linking both again.
  Packer_setTwin(body->packer, p);
  Packer_setTwin(p, body->packer);
  Packer_setBodyTopAndBottom(body->packer, d->bodyTop, d->bodyBottom);
  Packer_setBodyTopAndBottom(p, d->bodyTop, d->bodyBottom);
  Packer_setOverrun(p, 1);
  return 0;
}

// White stands unless the style sets a background colour that is not fully transparent. A colour
// with alpha 0 counts as not set, so a page does not end up without a background.
Edr_Style_Color pageBackground(const Edr_Style_Context *style) {
  Edr_Style_Color c{};
  Edr_Style_setStandardColor(&c, kStandardWhite);
  if (style == nullptr) return c;
  if (Edr_Style_getProperty(style, Edr_Style_PropertyType_BackgroundColor, nullptr, nullptr) == 0) return c;
  Edr_Style_Color read{};
  Layout_Style_getColor(style, Edr_Style_PropertyType_BackgroundColor, &read, kStandardWhite);
  if (read.a != 0) c = read;
  return c;
}

bool bothDrawingmlDirect(const Layout_State *s) { return s->drawingmlDirect && s->drawingmlDirectCompanion; }

// The selection highlight on a finished page; a highlighted page widens the pass's changed range.
long restoreHighlights(Layout_State *s, DisplayCont *root, int32_t pageNumber) {
  const Layout_Hooks &h = hooks();
  Edr *doc = s->document;
  if (h.restoreHighlightPage == nullptr || doc == nullptr) return 0;
  bool comments = h.hasCommentSelections != nullptr && h.hasCommentSelections(doc);
  bool selection = h.hasSelection != nullptr && h.hasSelection(doc);
  if (!comments && !selection) return 0;
  Layout_Context *ctx = s->layoutContext;
  // Comment selections have no run to follow, so while there are some, each page that comes here
  // is searched.
  bool search = comments;
  if (selection && ctx != nullptr && !ctx->highlightDone) {
    // The selection's pages run from the one that holds its first object to the first later page without
    // highlight.
    if (!ctx->selectionStartMet) {
      Edr_Object *start = h.selectionStart != nullptr ? h.selectionStart(doc) : nullptr;
      // With no start object to wait for, the run counts as begun on this very page.
      if (start == nullptr || Layout_Container_hasObject(root, start)) ctx->selectionStartMet = 1;
    }
    if (ctx->selectionStartMet) search = true;
  }
  if (!search) return 0;
  int highlighted = 0;
  long err;
  {
    // The guard is scoped to this block, so the sheets are unlocked for the hook alone and the
    // bookkeeping below runs after it has ended.
    layout_internal::SheetsUnlocked unlocked(doc);
    err = h.restoreHighlightPage(doc, root, &highlighted);
  }
  if (err != 0) return err;
  // A page searched just for comments must not move the selection's run, hence the repeated test
  // of the selection state.
  if (selection && ctx != nullptr && ctx->selectionStartMet && !ctx->highlightDone) {
    if (highlighted) {
      ctx->highlightRestored = 1;
      Layout_StateShared *sh = s->shared;
      if (sh != nullptr) {
        if (pageNumber < sh->lowestChangedPage) sh->lowestChangedPage = pageNumber;
        if (pageNumber > sh->highestChangedPage) sh->highestChangedPage = pageNumber;
      }
    } else if (ctx->highlightRestored) {
      // Pages without highlight before the first highlighted one do not end the run; the first one
      // after it does.
      ctx->highlightDone = 1;
    }
  }
  return 0;
}

// The range is kept in the state shared by the whole pass, and it takes document-wide page
// numbers, not numbers within a section.
void widenChanged(Layout_State *s, int32_t pageNumber) {
  Layout_StateShared *sh = s->shared;
  if (sh == nullptr) return;
  if (pageNumber < sh->lowestChangedPage) sh->lowestChangedPage = pageNumber;
  if (pageNumber > sh->highestChangedPage) sh->highestChangedPage = pageNumber;
}

// Sums of 32-bit coordinates are made in 64 bits and brought back here, so an extreme position
// sticks at the limit instead of wrapping to the other side.
int32_t clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v); }

}  // namespace

// Expects the body state, not the area. A page without a footnote area has no twin, and there is
// then nothing to set up.
long Layout_Page_setUpFootnoteArea(Layout_State *body) {
  if (body->twin == nullptr) return 0;
  return rebuildFootnotePacker(body, body->twin);
}

// Stands in for nextPage where the page height is unbounded: it reports success with nothing
// created and leaves the caller's state as it was, so content goes on down the same page.
long Layout_Page_neverBreak(Layout_State **, int32_t, int *created, Margin *) {
  *created = 0;
  return 0;
}

long Layout_Page_initFirstState(Layout_State *first, Layout_State **page, const Layout_PageDesc *desc,
                                int samePageFootnotes) {
  // The first state gets the same choice of page breaker that createPageChild gives to each page,
  // decided by whether the height is bounded.
  first->nextPage = desc->boundedHeight ? nextPage : Layout_Page_neverBreak;
  return createPageChild(first, page, desc, samePageFootnotes ? kLayout_PageWithFootnotes : kLayout_PageNormal);
}

// All parts are made in local variables first, and the state is created last. Up to that point a
// failure has only these locals to release; afterwards the state owns them and cleanupState
// releases them. The out pointer is null on every failure.
long createPageChild(Layout_State *parent, Layout_State **page, const Layout_PageDesc *desc, int type) {
  *page = nullptr;
  // Tested before anything is allocated, so a shutdown has nothing to undo.
  if (Pal_Thread_testShutdown() == layout_err::kStopped) return layout_err::kStopped;
  Packer *packer = nullptr;
  DisplayCont *root = nullptr, *second = nullptr;
  Edr_Layout_List *list = nullptr, *background = nullptr;
  Layout_PageDesc *copy = nullptr;
  TabularStructure *table = nullptr;
  Layout_State *s = nullptr;
  long err = Packer_create(&parent->pageBox, &packer);
  if (err == 0) err = makeContainer(&root, parent->document, desc, parent->pageBox);
  // The second container is needed just for direct DrawingML. finishPage either hangs it on the
  // root container or destroys it.
  if (err == 0 && parent->drawingmlDirect) err = makeContainer(&second, parent->document, desc, parent->pageBox);
  if (err == 0) {
    Edr_Style_setStandardColor(&root->background, kStandardWhite);
    list = Edr_Layout_List_create();
    background = Edr_Layout_List_create();
    copy = copyDesc(desc);
    if (list == nullptr || background == nullptr || copy == nullptr) err = layout_err::kNoMemory;
  }
  if (err == 0 && parent->flowMode == kLayout_FlowPanorel && hooks().tabularStructureCreate != nullptr)
    err = hooks().tabularStructureCreate(&table);
  // The last argument is 0 for a footnote area and 1 for a page body. The area finds its body
  // below as the parent's last child, which relies on the body being the one most recently added.
  if (err == 0) err = Layout_State_newChild(parent, &s, type != kLayout_PageFootnoteArea);
  // Reached with any of the parts still null, depending on which step failed. No state exists yet,
  // so cleanupState cannot be used here.
  if (err != 0) {
    Packer_destroy(packer);
    DisplayCont_destroy(root);
    DisplayCont_destroy(second);
    destroyList(list);
    destroyList(background);
    destroyDesc(copy);
    if (table != nullptr && hooks().tabularStructureDestroy != nullptr) hooks().tabularStructureDestroy(table);
    return err;
  }
  // From here the state owns the packer, containers, lists, description and table, and they must
  // not be released separately.
  s->packer = packer;
  s->rootContainer = root;
  s->secondContainer = second;
  s->list = list;
  s->backgroundList = background;
  s->secondaryList = nullptr;
  s->inlineList = nullptr;
  s->finishPage = finishPage;
  s->pageDesc = copy;
  s->parent = parent;
  s->panorelTable = table;
  s->iterator = nullptr;
  // An invalid box takes part in no join, so the first object joined to the extent sets it by
  // itself.
  Layout_Box_invalidate(&s->extentBox);
  if (type == kLayout_PageFootnoteArea) {
    s->twin = parent->children != nullptr ? parent->children->last : nullptr;
    s->isFootnoteArea = 1;
  }
  if (type == kLayout_PageWithFootnotes) {
    // The body calls this function again for its area. The area's type differs from the one tested
    // here, so the recursion stops after one level.
    Layout_State *area = nullptr;
    err = createPageChild(parent, &area, desc, kLayout_PageFootnoteArea);
    if (err == 0) {
      // The twins point at each other, and later code goes through twin in both directions: from
      // body to area when a page is finished, from area to body when footnotes overflow.
      s->twin = area;
      area->twin = s;
      if (hooks().footnoteRefCreateStateList != nullptr) err = hooks().footnoteRefCreateStateList(s);
    }
    if (err != 0) {
      // The area is null if its own creation failed, as that call has already released its parts.
      // It is set if the footnote hook failed, and then it must be torn down here.
      if (area != nullptr) {
        cleanupState(area);
        Layout_State_destroy(area);
      }
      // The body is taken out of the parent's list before it is destroyed, or the list would keep
      // a pointer to freed memory.
      if (parent->children != nullptr) Layout_StateList_remove(parent->children, s);
      cleanupState(s);
      Layout_State_destroy(s);
      return err;
    }
  }
  s->nextPage = copy->boundedHeight ? nextPage : Layout_Page_neverBreak;
  *page = s;
  return 0;
}

// Moves the caller's state on to the following page. The page is made if it does not exist yet,
// and the old one is finished where nothing holds it back. Body and footnote area of one page
// share a single next page, so whichever overflows second finds it already there. The created flag
// is 1 in both cases: it tells that the state has moved.
long nextPage(Layout_State **state, int32_t, int *created, Margin *margins) {
  *created = 0;
  Layout_State *from = *state;
  bool fromArea = from->isFootnoteArea != 0;
  // Page links, the description and the iterator are taken from the body, so a call from the
  // footnote area is turned to its twin first.
  Layout_State *body = fromArea && from->twin != nullptr ? from->twin : from;
  Layout_State *n = body->next;
  if (n == nullptr) {
    // A plain copy that borrows the style pointers. It is not released here; createPageChild takes
    // its own references from it.
    Layout_PageDesc d = *body->pageDesc;
    d.page = body->pageDesc->page + 1;
    // These fields belong to the page being left. The animation commands in particular have one
    // owner, so the pointer must not travel to the new page's description.
    d.marquee = 0;
    d.blink = 0;
    d.animationCommands = nullptr;
    d.start = {};
    d.footnotesOnPage = 0;
    d.endnotesOnPage = 0;
    // The page's start position is the next object still to be laid out. In the middle of a table
    // it stays empty. Otherwise the body's own iterator is asked first, then the block frames from
    // the top of the stack down, until one of them has an object left.
    if (body->tableInProgress == nullptr || *body->tableInProgress == 0) {
      ObjInfo item{};
      Layout_Iter *found = nullptr;
      if (body->iterator != nullptr && Layout_Iter_peekNextObj(body->iterator, &item) == 0 && item.object != nullptr)
        found = body->iterator;
      for (Layout_BlockFrame *f = body->shared != nullptr ? body->shared->top : nullptr; found == nullptr && f != nullptr;
           f = f->below) {
        if (f->iterator != nullptr && Layout_Iter_peekNextObj(f->iterator, &item) == 0 && item.object != nullptr)
          found = f->iterator;
      }
      // The position counts the part already consumed: an item starting at 100 with an offset of
      // 20 gives 120.
      if (found != nullptr) d.start = {item.object, static_cast<int32_t>(item.start + item.offset), nullptr};
    }
    int type = body->twin != nullptr ? kLayout_PageWithFootnotes : kLayout_PageNormal;
    if (long err = createPageChild(body->parent, &n, &d, type); err != 0) return err;
    // With footnotes on the old page, the new page's own reference list, made with the page, is
    // cleaned up first; it then claims the list of the old page.
    if (body->pageDesc->footnotesOnPage != 0) {
      if (hooks().footnoteRefCleanUpState != nullptr) hooks().footnoteRefCleanUpState(n);
      if (hooks().footnoteRefClaimList != nullptr) {
        if (long err = hooks().footnoteRefClaimList(n, body); err != 0) return err;
      }
    }
    // The master page is applied before the footnote packer is rebuilt, because the rebuild reads
    // the body limits and the page box from the new page.
    if (n->flowMode != kLayout_FlowPanorel) {
      if (long err = Layout_masterPage(n, n->pageDesc->sectionStyle); err != 0) return err;
      Packer_setOverrun(n->packer, 1);
      if (n->twin != nullptr) {
        if (long err = rebuildFootnotePacker(n, n->twin); err != 0) return err;
      }
    }
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    // Read now, since finishPage below destroys the old packer.
    Packer_getMargins(body->packer, &left, &right, &top, &bottom);
    int32_t pending = margins != nullptr ? Margin_value(margins) : 0;
    // The pending margin moves to the new page as its top margin, in place of the old top. It is
    // cleared here so that the caller does not apply it a second time.
    if (margins != nullptr) margins->largestPositive = margins->mostNegative = 0;
    Packer_setMargins(n->packer, left, right, pending, bottom);
    if (n->twin != nullptr) Packer_setMargins(n->twin->packer, left, right, 0, 0);
    // A separator goes into the new area when footnotes themselves run over, that is the call came
    // from an area with content, or when a table is being split across the pages.
    bool inTable = body->tableInProgress != nullptr && *body->tableInProgress != 0;
    bool areaHasContent = fromArea && Edr_Layout_List_hasContent(from->list);
    if ((areaHasContent || inTable) && n->twin != nullptr && hooks().layoutFootnoteContinuationSeparator != nullptr) {
      if (long err = hooks().layoutFootnoteContinuationSeparator(n->twin); err != 0) return err;
    }
    // A table going on from this page finishes it once the table's parts have reached it.
    if (body->pageDesc->footnotesOnPage == 0 && body->list != nullptr && !body->finishHeld) {
      if (long err = finishPage(body, 0); err != 0) return err;
    }
  }
  // The line, flags, iterator and width survive finishPage, which clears the page's parts but not
  // the state itself. They are copied on each move, including to a page that already existed. A
  // caller that came from the area is then handed the new area, not the body.
  n->current = body->current;
  n->blockFlags = body->blockFlags;
  n->iterator = body->iterator;
  n->containingWidth = body->containingWidth;
  *state = fromArea && n->twin != nullptr ? n->twin : n;
  *created = 1;
  return 0;
}

// Gathers the page's lists into one, places the footnotes, adds background and border, builds the
// containers and hands the root over for display. Each step runs only while the result is still 0.
// Whatever the outcome, the state is cleaned up at the end, so a page is handed over at most once.
long finishPage(Layout_State *s, long status) {
  long result = 0;
  Edr *doc = s->document;
  WenaxContext *ctx = s->engine;
  int32_t docType = doc != nullptr ? Edr_Internal_docType(doc) : 0;
  bool handed = false;
  // The list is null once a page has been finished, so a second call goes straight to the cleanup.
  if (s->list != nullptr) {
    result = Layout_StateList_finish(s->children);
    // For this one document type with both direct DrawingML flags set, the secondary list stays
    // apart, because it fills the second container further down.
    if (result == 0 && s->secondaryList != nullptr && !(docType == edr_doctype::kSsml && bothDrawingmlDirect(s))) {
      result = Edr_Layout_List_concatenate(s->list, s->secondaryList);
      destroyList(s->secondaryList);
    }
    // An area has its body as twin too. Taking null for it here keeps an area from treating the
    // body as its footnotes.
    Layout_State *area = s->isFootnoteArea ? nullptr : s->twin;
    if (result == 0 && area != nullptr && area->list != nullptr) {
      result = Layout_StateList_finish(area->children);
      if (result == 0 && area->secondaryList != nullptr) {
        result = Edr_Layout_List_concatenate(area->list, area->secondaryList);
        destroyList(area->secondaryList);
      }
      if (result == 0 && area->backgroundList != nullptr) result = Edr_Layout_List_concatenate(area->list, area->backgroundList);
      if (result == 0) {
        bool beneath = false;
        if (s->pageDesc->sectionStyle != nullptr)
          beneath = Edr_Style_getProperty(s->pageDesc->sectionStyle, Edr_Style_PropertyType_WenaxFootnotePosition,
                                          nullptr, nullptr) == Edr_Style_PropertyValue_BeneathText;
        // Footnotes are laid out from the body top downwards and then moved. Say the top is 9000,
        // the bottom 1000 and the notes are 500 high: 500 + 1000 - 9000 = -7500 brings 9000..8500
        // to 1500..1000, the foot of the body. Beneath the text, the move is the height of the
        // body content, so 3000 of text puts the notes' top at 6000.
        int64_t dy = beneath ? -int64_t{Packer_getContentHeight(s->packer)}
                             : int64_t{Packer_getContentHeight(area->packer)} + s->pageDesc->bodyBottom -
                                   s->pageDesc->bodyTop;
        Edr_Layout_List_moveByOffset(area->list, 0, clamp32(dy));
        // A fresh list is used so that the footnotes come ahead of the body in it. The body's list
        // is replaced after both joins have succeeded; on failure it stays with the state, and
        // cleanupState frees it.
        Edr_Layout_List *joined = Edr_Layout_List_create();
        if (joined == nullptr) result = layout_err::kNoMemory;
        if (result == 0) result = Edr_Layout_List_concatenate(joined, area->list);
        if (result == 0) result = Edr_Layout_List_concatenate(joined, s->list);
        if (result == 0) {
          destroyList(s->list);
          s->list = joined;
        } else {
          destroyList(joined);
        }
      }
    }
    if (result == 0) {
      Edr_Layout_List_setMobility(s->list, 0);
      DisplayCont *root = s->rootContainer;
      // A page whose box is empty has no area to paint or to frame, so it gets neither background
      // nor border.
      if (!emptyBox(root->box)) {
        root->background = pageBackground(s->pageDesc->sectionStyle);
        if (hooks().makeBorderObject != nullptr) {
          Edr_Layout_StaticObject *border = nullptr;
          result = hooks().makeBorderObject(s, s->pageDesc->sectionStyle, &root->box, &border);
          if (result == 0 && border != nullptr) {
            // Adding the border switches the list to its base sub-list. The sub-list in use is
            // remembered so that it can be selected again afterwards.
            Edr_Layout_SubList *current = s->list->current;
            if (Edr_Layout_List_useBase(s->list) == nullptr) {
              // The list has not taken the border at this point, so it is still ours to destroy.
              Edr_Layout_StaticObject_destroy(border);
              result = layout_err::kNoMemory;
            } else {
              Edr_Layout_List_addToBeginning(s->list, border);
              BoundingBox ob{};
              // The border counts towards the page's extent, like the other content.
              Layout_Box_joinObject(&s->extentBox, border, &ob, nullptr);
            }
            if (current != nullptr) s->list->current = current;
          }
        }
      }
      bool rootDocument = doc == nullptr || Edr_Internal_isRootDocument(doc);
      // A root document shows its empty pages as well. An embedded one without content hands over
      // nothing, and its root container is destroyed in the cleanup.
      if (result == 0 && (rootDocument || Edr_Layout_List_hasContent(s->list))) {
        result = Edr_Layout_List_concatenate(s->list, s->backgroundList);
        if (result == 0) result = Edr_Layout_List_splitClipObjects(s->list);
        if (result == 0) {
          root->page = s->pageDesc->page;
          // Where the list has containers, or direct DrawingML needs them, the objects are spread
          // over containers. Otherwise all go into the root in z-order, and the sub-containers are
          // then put in the order of their boxes.
          if (bothDrawingmlDirect(s) || Edr_Layout_List_hasContainers(s->list)) {
            result = Edr_Layout_List_associateWithContainers(ctx, s->list, root);
            DisplayCont *second = s->secondContainer;
            if (result == 0 && second != nullptr) {
              if (docType == edr_doctype::kSsml && s->drawingmlDirect && s->secondaryList != nullptr) {
                // The second container is widened to the root's right edge if it ends short of it;
                // it is not narrowed if it reaches further.
                if (second->box.x1 < root->box.x1) second->box.x1 = root->box.x1;
                second->page = s->pageDesc->page;
                result = Edr_Layout_List_associateWithContainers(ctx, s->secondaryList, second);
              }
              if (result == 0) {
                Layout_Container_add(root, second);
                // The root now owns the second container. Without clearing the field, the release
                // below would destroy it while it is still in the chain.
                s->secondContainer = nullptr;
              }
            }
          } else {
            Edr_Layout_List_aggregateZordered(s->list, root);
            Layout_Container_sort(root);
          }
        }
        if (result == 0 && hooks().buildAnimations != nullptr) result = hooks().buildAnimations(s);
        // Set after the last step that can fail, so a page that is only partly built is not passed
        // on.
        handed = result == 0;
      }
      if (s->secondContainer != nullptr) {
        DisplayCont_destroy(s->secondContainer);
        s->secondContainer = nullptr;
      }
    }
  }
  if (result == 0 && handed) {
    DisplayCont *root = s->rootContainer;
    Edr_Display_Update update{doc, s->pageDesc->section, s->pageDesc->page, root->box};
    if (s->flowMode == kLayout_FlowPanorel) {
      // This flow has no fixed page extent to redraw, so the update covers the largest box there
      // is.
      update.box = *BoundingBox_getMax();
      if (s->panorelTable != nullptr) {
        Edr_Layout_setTabularStructure(root, static_cast<TabularStructure *>(s->panorelTable));
        // The table now belongs to the root container, so cleanupState must not find it here.
        s->panorelTable = nullptr;
      }
    }
    const Layout_Request *request = s->shared != nullptr ? s->shared->request : nullptr;
    // Pages beyond the requested range are built but not handed over. Their root stays with the
    // state and is destroyed in the cleanup.
    if (request == nullptr || s->pageDesc->page <= request->lastPage) {
      int32_t before = 0;
      if (doc != nullptr) {
        layout_internal::SheetsUnlocked unlocked(doc);
        before = Edr_Layout_countPagesToSectionStart(doc, s->pageDesc->section);
      }
      // Turns the section's page number into a document-wide one: with 12 pages before the
      // section, its page 3 becomes 15.
      int32_t pageNumber = before + s->pageDesc->page;
      result = restoreHighlights(s, root, pageNumber);
      if (result == 0) {
        const Layout_PageDesc &d = *s->pageDesc;
        // Layout_Display_update takes the container even when it fails, so the field is cleared
        // before the call; otherwise cleanupState would destroy it again.
        s->rootContainer = nullptr;
        result = Layout_Display_update(&update, s->flowMode, root, status, d.marquee, d.blink,
                                       static_cast<Edr_Layout_AnimationCommands *>(d.animationCommands),
                                       (s->blockFlags & layout_block::kPlaceholder) != 0, &d.start, d.pageNumberBase,
                                       d.footnotesInSection + d.lastFootnoteNumber,
                                       d.endnotesInSection + d.lastEndnoteNumber);
        // The animation commands went with the page in the same way, on success and on failure
        // alike.
        s->pageDesc->animationCommands = nullptr;
        if (result == 0) widenChanged(s, pageNumber);
        // Reaching the last requested page returns a status of its own, not 0, though the page was
        // handed over. Callers must not take it for a failed page.
        if (result == 0 && request != nullptr && s->pageDesc->page == request->lastPage)
          result = kLayout_StoppedAfterRequest;
      }
    }
  }
  cleanupState(s);
  return result;
}

// Releases what the state owns but not the state, which remains usable for its links and copied
// fields. Each pointer is nulled after its release, so the function may run again on the same
// state, as happens when a finished page is later destroyed.
void cleanupState(Layout_State *s) {
  if (s == nullptr) return;
  if (s->rootContainer != nullptr) {
    DisplayCont_destroy(s->rootContainer);
    s->rootContainer = nullptr;
  }
  if (s->secondContainer != nullptr) {
    DisplayCont_destroy(s->secondContainer);
    s->secondContainer = nullptr;
  }
  Packer_destroy(s->packer);
  s->packer = nullptr;
  destroyList(s->list);
  destroyList(s->secondaryList);
  destroyList(s->backgroundList);
  // The first page's description may lie inside the shared block and not in memory of its own.
  // That one must not be freed here; the pointer is merely dropped.
  if (s->pageDesc != nullptr && (s->shared == nullptr || s->pageDesc != &s->shared->firstPageDesc)) {
    Edr_Layout_destroyAnimations(static_cast<Edr_Layout_AnimationCommands *>(s->pageDesc->animationCommands));
    destroyDesc(s->pageDesc);
  }
  s->pageDesc = nullptr;
  if (s->panorelTable != nullptr && hooks().tabularStructureDestroy != nullptr)
    hooks().tabularStructureDestroy(static_cast<TabularStructure *>(s->panorelTable));
  s->panorelTable = nullptr;
  // Called for each state, also for those without footnotes, and again on a repeated cleanup.
  if (hooks().footnoteRefCleanUpState != nullptr) hooks().footnoteRefCleanUpState(s);
}

// Takes ownership of the root container and the animations: either the document accepts them with
// the page, or they are destroyed here. The style sheets are expected to be locked on entry and
// are locked again on both ways out.
long Layout_Display_update(const Edr_Display_Update *update, int32_t flowMode, DisplayCont *root, long status,
                           int marquee, int blink, Edr_Layout_AnimationCommands *animations, int placeholder,
                           const Layout_StartPosition *start, int32_t pageNumberBase, int32_t footnoteNumber,
                           int32_t endnoteNumber) {
  Edr *doc = update->document;
  // Unlocked for the whole exchange with the document, including the display notifications that
  // may follow adding the page.
  Edr_StyleSheets_unlock(doc);
  // The start position lives on this stack frame, and the page information points to it for the
  // length of the call below.
  Edr_Layout_StartPosition sp{};
  if (start != nullptr) sp = {start->object, start->position, 0};
  Edr_Layout_PageInfo info{};
  info.section = update->section;
  info.page = update->page;
  info.pageNumberBase = pageNumberBase;
  info.footnoteNumber = footnoteNumber;
  info.endnoteNumber = endnoteNumber;
  info.flowMode = flowMode;
  info.status = static_cast<int32_t>(status);
  info.marquee = marquee;
  info.blink = blink;
  info.animations = animations;
  info.placeholder = placeholder;
  info.start = start != nullptr ? &sp : nullptr;
  long err = Edr_Layout_addPage(doc, root, &info);
  int changed = 0;
  // The page was not accepted, so the sheets are locked again before the container and animations
  // are released.
  if (err != 0) {
    Edr_StyleSheets_lock(doc, &changed);
    DisplayCont_destroy(root);
    Edr_Layout_destroyAnimations(animations);
    return err;
  }
  if (Edr_Internal_isAutoDisplay(doc)) {
    Edr_setDispmanRunning(doc, 0);
    // A placeholder page is announced without its thumbnail flag, and the thumbnail hook below is
    // skipped for it as well.
    Edr_Display_documentUpdate(edr_display::kUpdateLayout, 0, update, placeholder ? 0 : 1, 1, nullptr);
    if (!placeholder && hooks().thumbnailUpdateRequired != nullptr)
      hooks().thumbnailUpdateRequired(doc, update->section, update->page);
  }
  Edr_StyleSheets_lock(doc, &changed);
  return 0;
}

namespace {
// Shared by the partial and the full update, which differ in the second argument alone. Unlike
// Layout_Display_update it adds no page and takes over nothing; it announces a change to a page.
long queue(const Edr_Display_Update *update, int full, int thumbnail, int32_t value) {
  long err = Edr_Display_documentUpdate(edr_display::kUpdateLayout, full, update, thumbnail, value, nullptr);
  // No registered function is nobody to tell, not a failure.
  if (err == edr_display::kNoFunction) err = 0;
  // Having no registered function was turned into 0 above, so the thumbnail is still refreshed in
  // that case. A real error skips it.
  if (thumbnail && err == 0 && hooks().thumbnailUpdateRequired != nullptr)
    hooks().thumbnailUpdateRequired(update->document, update->section, update->page);
  return err;
}
}  // namespace

// Asks for a partial update, with the full flag at 0.
long Layout_Display_queueUpdate(const Edr_Display_Update *update, int thumbnail, int32_t value) {
  return queue(update, 0, thumbnail, value);
}
// Asks for a full update, with the full flag at 1.
long Layout_Display_queueFullUpdate(const Edr_Display_Update *update, int thumbnail, int32_t value) {
  return queue(update, 1, thumbnail, value);
}

// Sub-containers are moved to the end of the chain in the order in which the root's objects refer
// to them. With boxes for A then B, a chain of root, B, A, X becomes root, X, A, B: containers
// without a box keep their places ahead. With fewer than two containers after the root there is
// nothing to order.
void Layout_Container_sort(DisplayCont *root) {
  if (root == nullptr || root->kind != display_cont::kObjects || root->next == nullptr || root->next->next == nullptr)
    return;
  // The sub-containers in the order of their boxes.
  DisplayCont *subsHead = nullptr, *subsTail = nullptr;
  for (Edr_Layout_StaticObject *o = root->first.objects; o != nullptr; o = o->next) {
    if (o->kind != LayoutObject_Box || o->u.box.subContainer == nullptr) continue;
    DisplayCont *sub = o->u.box.subContainer;
    // A result of 0 means the container is not in this chain, or was taken out already through an
    // earlier box. Skipping it keeps a container from being linked in twice.
    if (Layout_Container_remove(root, sub) == 0) continue;
    if (subsTail == nullptr) subsHead = sub;
    else subsTail->next = sub;
    subsTail = sub;
    // Cuts the link to its old neighbour, which is still part of the root's chain.
    sub->next = nullptr;
  }
  if (subsHead == nullptr) return;
  DisplayCont *last = root;
  while (last->next != nullptr) last = last->next;
  last->next = subsHead;
}

// Walks the whole chain and goes down into groups. Besides the object itself, a match through
// Edr_Object_isAncestor counts, so an object with no laid-out piece of its own can still be found
// through its relatives.
int Layout_Container_hasObject(DisplayCont *chain, Edr_Object *object) {
  for (DisplayCont *c = chain; c != nullptr; c = c->next) {
    if (c->kind == display_cont::kObjects) {
      for (Edr_Layout_StaticObject *o = c->first.objects; o != nullptr; o = o->next) {
        if (o->object == nullptr || !Edr_Layout_representsEdrObject(o, o->object)) continue;
        if (o->object == object || Edr_Object_isAncestor(object, o->object)) return 1;
      }
    } else if (c->kind == display_cont::kGroup) {
      if (Layout_Container_hasObject(c->first.children, object)) return 1;
    }
  }
  return 0;
}

// Narrows the container to what it holds and returns the resulting box, which is also stored
// through the optional pointer. The container is changed in place, and so are the children of a
// group on the way. A container box can become smaller here but not larger, since the content is
// cut to it.
BoundingBox Layout_Container_shrinkAroundChildren(DisplayCont *container, BoundingBox *box) {
  BoundingBox content;
  Layout_Box_invalidate(&content);
  // A clip list decides the extent by itself: the children are then neither measured nor shrunk.
  if (container->clipList != nullptr) {
    BoundingBox b = *BoundingBox_getMinInvalid();
    if (Edr_Layout_Clip_getListBBox(nullptr, container->clipList, &b) != nullptr) Layout_Box_join(&content, &b);
  } else if (container->kind == display_cont::kGroup) {
    for (DisplayCont *c = container->first.children; c != nullptr; c = c->next) {
      BoundingBox b = Layout_Container_shrinkAroundChildren(c, nullptr);
      Layout_Box_join(&content, &b);
    }
  } else if (container->kind == display_cont::kObjects) {
    for (Edr_Layout_StaticObject *o = container->first.objects; o != nullptr; o = o->next) {
      BoundingBox b = o->box;
      // Objects without a valid box have no place on the page and would distort the join.
      if (!Layout_Box_valid(&b)) continue;
      int64_t x0 = int64_t{b.x0} + o->offsetX, x1 = int64_t{b.x1} + o->offsetX;
      int64_t y0 = int64_t{b.y0} + o->offsetY, y1 = int64_t{b.y1} + o->offsetY;
      if (o->kind == LayoutObject_Text && o->u.text.attrs != nullptr && o->u.text.attrs->size > kLargeTextSize &&
          o->object != nullptr && Edr_getObjectType(o->object) == Edr_ObjectType_Text) {
        // Text above 71 points is given more room than its box: a width of 1000 becomes 1080.
        int64_t w = (x1 - x0) * kLargeTextStretchPercent / 100;
        // The left edge goes out by one text size. At 72 points, 72 << 16 over 72 is 65536, which
        // is one inch in units where 2048 is 1/32 inch.
        x0 -= o->u.text.attrs->size / 72;
        x1 = x0 + w;
      }
      // With the margin, an object from 10000 to 20000 claims 7952 to 22048.
      BoundingBox page = {clamp32(x0 - kShrinkMargin), clamp32(y0 - kShrinkMargin), clamp32(x1 + kShrinkMargin),
                          clamp32(y1 + kShrinkMargin)};
      Layout_Box_join(&content, &page);
    }
  }
  BoundingBox result = container->box;
  // A container with nothing measurable in it keeps its box.
  if (Layout_Box_valid(&content)) {
    BoundingBox cut = content;
    BoundingBox_intersect(&cut, &container->box);
    // If the content lies wholly outside the box, the cut is empty and the box is left alone
    // instead of collapsing. An unchanged box is not written again.
    if (!emptyBox(cut) && std::memcmp(&cut, &container->box, sizeof cut) != 0) container->box = cut;
    result = container->box;
  }
  if (box != nullptr) *box = result;
  return result;
}
