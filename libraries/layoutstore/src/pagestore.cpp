// The page store: pages sorted by section and page index in the document's visual data, read under the
// four access modes, added, replaced, outdated, pruned and destroyed.
//
// Adding a page with a root: under the visual-data write lock the list is searched for its (section, page
// index). A new pair gets a new record and, after unlocking, information event 1 with its list position; a
// stored root is held to the height limit, and event 37 then comes first. An existing pair
// takes the new flags, animation commands and start position; its content is replaced when the status is
// 0, or when a pass that did not finish (status other than 0 and 51) brought a root that was laid out and
// is at least as tall as the old one; otherwise the new root is discarded. On replacement a normal
// thumbnail moves to the new root (resized to the new root's thumbnail size, kept only when that works), a
// marquee's state carries over, and the pan position of a pan-and-zoom page is copied after unlocking. A
// null root removes the pair (event 2). Replaced and discarded roots are destroyed after unlocking.
#include "layoutstore/pagestore.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "display/services.h"
#include "edr/cde.h"
#include "edr/docmanager.h"
#include "edr/docprops.h"
#include "edr/edrinternalapi.h"
#include "edr/events.h"
#include "edr/text.h"
#include "layoutstore/visualdata.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "text/uconv.h"
#include "wasp/bbox.h"
#include "wasp/bitmap.h"

namespace {

// Null stands for both a null document and a document without visual data, so callers test one
// pointer. The lookup takes no lock itself.
Edr_VisualData *visualOf(Edr *doc) {
  Edr_VisualData *v = nullptr;
  if (doc != nullptr) Edr_getVisualData(doc, &v);
  return v;
}

// A mode is two bits: bit 0 asks for the document write lock, bit 1 for the visual-data write
// lock, and a clear bit means a read lock. Mode 2, for example, reads the document and writes the
// visual data.
bool validMode(int32_t mode) { return mode >= 0 && mode <= 3; }

long lockDocument(Edr *doc, int32_t mode) {
  return (mode & 1) ? Edr_writeLockDocument(doc) : Edr_readLockDocument(doc);
}
// The mode must be the one given to lockDocument, since it alone decides which kind of lock is
// released.
long unlockDocument(Edr *doc, int32_t mode) {
  return (mode & 1) ? Edr_writeUnlockDocument(doc) : Edr_readUnlockDocument(doc);
}
long lockVisual(Edr *doc, int32_t mode) {
  return (mode & 2) ? Edr_writeLockVisualData(doc) : Edr_readLockVisualData(doc);
}
long unlockVisual(Edr *doc, int32_t mode) {
  return (mode & 2) ? Edr_writeUnlockVisualData(doc) : Edr_readUnlockVisualData(doc);
}

// Holds the visual-data read lock for one query.
class VisualRead {
 public:
  explicit VisualRead(Edr *doc) : doc_(doc), err_(Edr_readLockVisualData(doc)) {}
  // A lock that failed was never taken, so it must not be released.
  ~VisualRead() {
    if (err_ == 0) Edr_readUnlockVisualData(doc_);
  }
  long error() const { return err_; }

 private:
  Edr *doc_;
  long err_;
};

// Holds both read locks for one query.
class BothRead {
 public:
  // The document lock comes first and the visual-data lock second, the same order as in getPageBy.
  // Code that takes both in the opposite order could deadlock with these readers.
  explicit BothRead(Edr *doc) : doc_(doc), tree_(Edr_readLockDocument(doc)) {
    if (tree_ == 0) visual_ = Edr_readLockVisualData(doc);
  }
  // Releases in reverse order, and just what was obtained: when the document lock failed, the
  // second was never tried and visual_ is still 0.
  ~BothRead() {
    if (tree_ == 0 && visual_ == 0) Edr_readUnlockVisualData(doc_);
    if (tree_ == 0) Edr_readUnlockDocument(doc_);
  }
  // The first failure is reported. Callers must check this before they read the page list.
  long error() const { return tree_ != 0 ? tree_ : visual_; }

 private:
  Edr *doc_;
  long tree_;
  long visual_ = 0;
};

// A plain walk by key, without the section index. The caller must hold the visual-data lock for as
// long as it uses the result.
Edr_Layout_Page *findPair(Edr_VisualData *v, int32_t section, int32_t pageIndex) {
  for (Edr_Layout_Page *p = v != nullptr ? v->pages : nullptr; p != nullptr; p = p->next)
    if (p->section == section && p->page == pageIndex) return p;
  return nullptr;
}

// Positions count from 0 over the whole list, across sections. With three pages, position 2 gives
// the last one and position 3 gives null.
Edr_Layout_Page *findPosition(Edr_VisualData *v, int32_t position) {
  if (position < 0) return nullptr;
  Edr_Layout_Page *p = v != nullptr ? v->pages : nullptr;
  for (int32_t i = 0; p != nullptr && i < position; i++) p = p->next;
  return p;
}

// The shared body of the two page getters, which differ in the search they pass in. On success
// both locks stay held and the layout timer stays paused until Edr_Layout_releasePage is called
// with the same mode. On failure nothing is held and the page is null.
template <class Find>
long getPageBy(Edr_Layout_Page **page, Edr *doc, int32_t mode, Find find) {
  *page = nullptr;
  if (doc == nullptr) return edr_page::kNullDocument;
  if (!validMode(mode)) return edr_page::kBadArgument;
  long err = lockDocument(doc, mode);
  if (err != 0) return err;
  err = lockVisual(doc, mode);
  if (err != 0) {
    unlockDocument(doc, mode);
    return err;
  }
  Edr_Layout_Page *p = find(visualOf(doc));
  if (p == nullptr) {
    unlockVisual(doc, mode);
    unlockDocument(doc, mode);
    return edr_page::kNoSuchPage;
  }
  // Paused once a page is certain to be handed out, so the failure paths above have no resume to
  // balance.
  Edr_pauseLayoutTimer(doc);
  *page = p;
  return 0;
}

// Frees the record with its animations and root. The page must already be unlinked, and the
// counters and the index are the caller's concern.
void destroyPage(Edr_Layout_Page *p) {
  Edr_Layout_destroyAnimations(p->animations);
  DisplayCont_destroy(p->root);
  Pal_Mem_free(p);
}

void destroyPageList(Edr_Layout_Page *p) {
  while (p != nullptr) {
    // The link is read first because destroyPage frees the record that holds it.
    Edr_Layout_Page *next = p->next;
    destroyPage(p);
    p = next;
  }
}

// The list head is also read without the visual-data lock (whether a document has pages at all), so links
// change atomically.
void setLink(Edr_Layout_Page **link, Edr_Layout_Page *page) { __atomic_store_n(link, page, __ATOMIC_RELEASE); }

void sendInfo(Edr *doc, int32_t code, int64_t data) { Edr_Event_dispatchInfo(doc, code, data); }

// Moves the normal thumbnail of the old root to the new one, resized to the new root's size; a bitmap that
// cannot be resized stays with the old root and dies with it.
void carryThumbnail(WenaxContext *ctx, DisplayCont *old, DisplayCont *root) {
  Wasp_Bitmap *bitmap = old->thumbnails[0];
  BoundingBox size;
  // A root whose thumbnail size does not come out positive in both directions gets no bitmap.
  if (bitmap == nullptr || !Edr_Layout_calculateThumbnailSize(ctx, root, 0, &size)) return;
  if (bitmap->width != size.x1 || bitmap->height != size.y1) {
    const Edr_Layout_BitmapServices *b = Edr_Layout_bitmapServices();
    // The target box keeps the bitmap's top edge at its old height. A bitmap 100 high going to 80
    // gets y from 20 to 100.
    BoundingBox to = {0, bitmap->height - size.y1, size.x1, bitmap->height};
    if (b == nullptr || b->resize == nullptr || b->resize(ctx, bitmap, &to) != 0) return;
  }
  root->thumbnails[0] = bitmap;
  // Ownership has moved. Without this, both roots would point at one bitmap, and destroying the
  // old root would take it from the new one.
  old->thumbnails[0] = nullptr;
}

// Decides between the stored root and a new one for the same page. Page content extends downwards
// to negative y0, so the lower y0 is the taller page: an old y0 of -500 gives way to a new one of
// -700, but not to -300. Equal heights also replace.
bool replaces(const Edr_Layout_PageInfo *info, const DisplayCont *old, const DisplayCont *root) {
  if (info->status == 0) return true;
  // INT_MIN marks a root that was not laid out. It has to be ruled out before the comparison,
  // where it would pass as the tallest page possible.
  if (info->status == edr_page::kStopped || root->box.y0 == INT_MIN) return false;
  return old->box.y0 >= root->box.y0;
}

// The page-layer number a container name reads as, 0 when it is none.
int64_t layerNumber(const char *s) {
  if (s == nullptr || *s == '\0') return 0;
  int64_t n = 0;
  for (const char *p = s; *p != '\0'; p++) {
    // One character that is not a digit disqualifies the whole name: "12" reads as 12, while "2a"
    // and "-3" read as 0.
    if (*p < '0' || *p > '9') return 0;
    n = n * 10 + (*p - '0');
    // Checked after each digit, so n never grows far enough to overflow its 64 bits, however long
    // the name is.
    if (n > INT_MAX) return 0;
  }
  return n;
}

// Searches depth first along the sibling chain: a container is tested before its children, and its
// children before its next sibling. The first match in that order wins when several containers
// carry the same number.
DisplayCont *findLayer(Edr *doc, DisplayCont *c, int32_t layer) {
  for (; c != nullptr; c = c->next) {
    if (c->name != 0) {
      char *text = nullptr;
      if (Edr_Internal_Dict_getCharString(doc, static_cast<uint32_t>(c->name), &text) == 0) {
        int64_t n = layerNumber(text);
        // The dictionary hands out an allocated string, so it is freed here whether or not it
        // matches.
        Pal_Mem_free(text);
        if (n == layer) return c;
      }
    }
    // Just a group has children to descend into. For other kinds first.children is not read.
    if (c->kind == display_cont::kGroup) {
      DisplayCont *found = findLayer(doc, c->first.children, layer);
      if (found != nullptr) return found;
    }
  }
  return nullptr;
}

// ---- The per-section index -------------------------------------------------------------------------------

// Sections from 0 up to this are indexed; pages of others are found by walking the list.
constexpr int32_t kMostIndexedSections = 1 << 20;

}  // namespace

// Speeds up questions about one section. The entries answer for the section itself, and the tree
// answers how many pages come before it. The index owns its two arrays but not the pages, so it
// must be rebuilt whenever a page record leaves the list.
struct Edr_Layout_SectionIndex {
  struct Entry {
    // The pages with the lowest and highest page index in the section. As the list is sorted, the
    // section's pages are the count records from first on.
    Edr_Layout_Page *first;
    Edr_Layout_Page *last;
    int32_t count;
  };
  Entry *entries;   // by section number, capacity of them
  int32_t *counts;  // a binary indexed tree of the entries' counts, 1-based, capacity + 1 of them
  int32_t capacity;
  // Counted apart because a negative section has no slot in the entries.
  int32_t below;  // pages of sections below 0, which come before every indexed one
};

namespace {

using SectionIndex = Edr_Layout_SectionIndex;

// Adds to each tree node whose range covers the section; i & -i is the lowest set bit of i. With
// capacity 64, section 4 starts at node 5 and goes on to 6, 8, 16, 32 and 64.
void countAdd(SectionIndex *x, int32_t section, int32_t delta) {
  for (int32_t i = section + 1; i <= x->capacity; i += i & -i) x->counts[i] += delta;
}

// The pages of sections 0 up to end, end excluded.
int64_t countBefore(const SectionIndex *x, int32_t end) {
  int64_t n = 0;
  // Each step strips the lowest set bit. For end 5 the sum is node 5, which covers section 4, plus
  // node 4, which covers sections 0 to 3. Sections past the capacity have no pages in the index,
  // so end is cut to it.
  for (int32_t i = std::min(end, x->capacity); i > 0; i -= i & -i) n += x->counts[i];
  return n;
}

// Makes room for the section, at least doubling so that sections arriving in order do not
// reallocate each time. From capacity 64, section 64 leads to 128, while section 500 leads to 501.
// The section must be below kMostIndexedSections, or the cap would leave it without a slot.
bool growIndex(SectionIndex *x, int32_t section) {
  int64_t wanted = std::max<int64_t>({int64_t{section} + 1, int64_t{x->capacity} * 2, 64});
  auto capacity = static_cast<int32_t>(std::min<int64_t>(wanted, kMostIndexedSections));
  auto *entries =
      static_cast<SectionIndex::Entry *>(Pal_Mem_realloc(x->entries, sizeof(SectionIndex::Entry) * capacity));
  if (entries == nullptr) return false;
  // Stored at once, because the old block is gone after a successful realloc. If the counts then
  // fail, the capacity is still the old one and the index can be destroyed normally.
  x->entries = entries;
  // Just the added entries are cleared; a count of 0 is what marks a section without pages.
  std::memset(entries + x->capacity, 0, sizeof(SectionIndex::Entry) * (capacity - x->capacity));
  auto *counts = static_cast<int32_t *>(Pal_Mem_calloc(static_cast<size_t>(capacity) + 1, sizeof(int32_t)));
  if (counts == nullptr) return false;
  Pal_Mem_free(x->counts);
  x->counts = counts;
  x->capacity = capacity;
  // The tree is filled anew rather than copied, since nodes above the old capacity also sum
  // sections below it. countAdd uses the new array and capacity, so both must be set by now.
  for (int32_t i = 0; i < capacity; i++)
    if (entries[i].count != 0) countAdd(x, i, entries[i].count);
  return true;
}

// Takes a page that joined the list into the index; false when the index could not grow for it.
bool indexPage(SectionIndex *x, Edr_Layout_Page *p) {
  if (p->section < 0) {
    x->below++;
    return true;
  }
  // Left out on purpose and still a success: such pages sort after all indexed ones, so they do
  // not disturb the counts before an indexed section.
  if (p->section >= kMostIndexedSections) return true;
  if (p->section >= x->capacity && !growIndex(x, p->section)) return false;
  SectionIndex::Entry &e = x->entries[p->section];
  // Pages may arrive out of order, so both ends are compared. Page 3 followed by page 1 moves
  // first and leaves last alone.
  if (e.first == nullptr || p->page < e.first->page) e.first = p;
  if (e.last == nullptr || p->page > e.last->page) e.last = p;
  e.count++;
  countAdd(x, p->section, 1);
  return true;
}

// The pointer is cleared as well, since a null index is what sends the queries to a walk.
void dropIndex(Edr_VisualData *v) {
  Edr_Layout_destroySectionIndex(v->sectionIndex);
  v->sectionIndex = nullptr;
}

// Makes the index again from the list, after pages left it; a block whose index could not be made answers
// by walking from then on.
void rebuildIndex(Edr_VisualData *v) {
  // The old index goes first in every case, as its entries may point at pages about to be freed.
  dropIndex(v);
  if (v->sectionIndexFailed) return;
  auto *x = static_cast<SectionIndex *>(Pal_Mem_calloc(1, sizeof(SectionIndex)));
  bool made = x != nullptr;
  // Costs a walk over the whole list, so callers that remove several pages call this once, after
  // the last one is unlinked.
  for (Edr_Layout_Page *p = v->pages; made && p != nullptr; p = p->next) made = indexPage(x, p);
  if (!made) {
    Edr_Layout_destroySectionIndex(x);
    v->sectionIndexFailed = 1;
    return;
  }
  v->sectionIndex = x;
}

// A page that joined the list: indexed, or the index dropped for good when it cannot take it.
void noteAdded(Edr_VisualData *v, Edr_Layout_Page *p) {
  if (v->sectionIndexFailed) return;
  if (v->sectionIndex == nullptr) {
    // The first page makes the index; a list that has pages without one lost it for good.
    if (v->pageCount != 1) return;
    v->sectionIndex = static_cast<SectionIndex *>(Pal_Mem_calloc(1, sizeof(SectionIndex)));
    if (v->sectionIndex == nullptr) {
      v->sectionIndexFailed = 1;
      return;
    }
  }
  if (!indexPage(v->sectionIndex, p)) {
    // An index lacking one page would give wrong counts, so it is given up entirely and the flag
    // keeps it from being made again.
    dropIndex(v);
    v->sectionIndexFailed = 1;
  }
}

// The index entry of a section: null with *known true when the section has no pages, null with *known false
// when only a walk can tell.
const SectionIndex::Entry *entryOf(const Edr_VisualData *v, int32_t section, bool *known) {
  const SectionIndex *x = v != nullptr ? v->sectionIndex : nullptr;
  *known = x != nullptr && section >= 0 && section < kMostIndexedSections;
  if (!*known) return nullptr;
  // Here known stays true: a section past the capacity has never had a page indexed, so null is a
  // definite answer.
  if (section >= x->capacity || x->entries[section].count == 0) return nullptr;
  return &x->entries[section];
}

}  // namespace

void Edr_Layout_destroySectionIndex(Edr_Layout_SectionIndex *index) {
  if (index == nullptr) return;
  Pal_Mem_free(index->entries);
  Pal_Mem_free(index->counts);
  Pal_Mem_free(index);
}

long Edr_Layout_getPage(Edr_Layout_Page **page, Edr *document, int32_t section, int32_t pageIndex, int32_t mode) {
  return getPageBy(page, document, mode, [&](Edr_VisualData *v) { return findPair(v, section, pageIndex); });
}

long Edr_Layout_getPageContainer(Edr_Layout_Page **page, Edr *document, int32_t position, int32_t mode) {
  return getPageBy(page, document, mode, [&](Edr_VisualData *v) { return findPosition(v, position); });
}

// Ends an access begun by a page getter and undoes its steps in reverse: the timer, the
// visual-data lock, the document lock. The result is that of the document unlock.
long Edr_Layout_releasePage(Edr_Layout_Page *page, int32_t mode) {
  if (page == nullptr || page->root == nullptr || !validMode(mode)) return edr_page::kBadArgument;
  // Read before the locks go, because afterwards another thread may replace the root or free the
  // page.
  Edr *doc = page->root->document;
  Edr_resumeLayoutTimer(doc);
  unlockVisual(doc, mode);
  return unlockDocument(doc, mode);
}

DisplayCont *Edr_Layout_getPageBase(Edr_Layout_Page *page) { return page->root; }

Edr_Layout_Page *Edr_Layout_nextPage(Edr_Layout_Page *page) { return page->next; }

// The page is just a way to reach its document. The caller should still hold the page, as no lock
// is taken here.
Edr_Layout_Page *Edr_Layout_firstPage(Edr_Layout_Page *page) {
  Edr_VisualData *v = visualOf(page->root->document);
  return v != nullptr ? v->pages : nullptr;
}

// The box is copied while the page is held, so the caller gets a value that stays valid after the
// release.
long Edr_Layout_getPageBox(Edr *document, int32_t section, int32_t pageIndex, BoundingBox *box) {
  Edr_Layout_Page *p = nullptr;
  long err = Edr_Layout_getPage(&p, document, section, pageIndex, Edr_Layout_Access_Read);
  if (err != 0) return err;
  *box = p->root->box;
  return Edr_Layout_releasePage(p, Edr_Layout_Access_Read);
}

// Box units are 1/65536 of the result's unit: a box from y0 -720896 to y1 0 gives a height of 11.
// Both results are 0 when the page cannot be read.
long Edr_Layout_getDocumentSize(Edr *document, int32_t section, int32_t pageIndex, float *height, float *width) {
  *height = 0;
  *width = 0;
  // The differences are taken in 64 bits, as two 32-bit edges can lie further apart than an
  // int32_t holds.
  BoundingBox box;
  long err = Edr_Layout_getPageBox(document, section, pageIndex, &box);
  if (err != 0) return err;
  *height = static_cast<float>((int64_t{box.y1} - box.y0) / 65536.0);
  *width = static_cast<float>((int64_t{box.x1} - box.x0) / 65536.0);
  return 0;
}

// A page that cannot be read also gives 0, so the result alone does not tell that case from a flow
// mode of 0.
int32_t Edr_Layout_getPageFlowMode(Edr *document, int32_t section, int32_t pageIndex) {
  Edr_Layout_Page *p = nullptr;
  if (Edr_Layout_getPage(&p, document, section, pageIndex, Edr_Layout_Access_Read) != 0) return 0;
  int32_t mode = p->flowMode;
  Edr_Layout_releasePage(p, Edr_Layout_Access_Read);
  return mode;
}

// For a caller that already holds the page through a getter and must not lock again.
int32_t Edr_Layout_getPageFlowModeNoLock(const Edr_Layout_Page *page) { return page->flowMode; }

long Edr_Layout_restrictPan(Edr *document, int32_t section, int32_t pageIndex, int32_t *x0, int32_t *y0, int32_t *x1,
                            int32_t *y1) {
  Edr_Layout_Page *p = nullptr;
  long err = Edr_Layout_getPage(&p, document, section, pageIndex, Edr_Layout_Access_Read);
  if (err != 0) return err;
  const Edr_Layout_DisplayServices *d = Edr_Layout_displayServices();
  // Without pan-and-zoom data or the service, the coordinates stay as they came and the call still
  // succeeds.
  if (p->root->panZoom != nullptr && d != nullptr && d->restrictPan != nullptr)
    err = d->restrictPan(p->root->panZoom, x0, y0, x1, y1);
  long release = Edr_Layout_releasePage(p, Edr_Layout_Access_Read);
  // The page is released even when the restriction failed, and that earlier error takes
  // precedence.
  return err != 0 ? err : release;
}

int Edr_Layout_isLaidOut(Edr *document) {
  if (document == nullptr) return 0;
  // A lock that cannot be taken counts as not laid out, since there is no way to report the error.
  VisualRead lock(document);
  if (lock.error() != 0) return 0;
  Edr_VisualData *v = visualOf(document);
  return v != nullptr && v->pages != nullptr;
}

long Edr_Layout_countPages(Edr *document, int32_t *count) {
  if (document == nullptr) return edr_page::kNullDocument;
  if (count == nullptr) return edr_page::kBadArgument;
  *count = 0;
  BothRead lock(document);
  if (lock.error() != 0) return lock.error();
  Edr_VisualData *v = visualOf(document);
  *count = v != nullptr ? v->pageCount : 0;
  return 0;
}

// Turns a list position into its section and page index; Edr_Layout_getDocumentPageNumber goes the
// other way. The outputs are written on success alone.
long Edr_Layout_getSectionAndPage(int32_t *section, int32_t *pageIndex, Edr *document, int32_t position) {
  if (document == nullptr) return edr_page::kNullDocument;
  BothRead lock(document);
  if (lock.error() != 0) return lock.error();
  Edr_Layout_Page *p = findPosition(visualOf(document), position);
  if (p == nullptr) return edr_page::kNoSuchPage;
  *section = p->section;
  *pageIndex = p->page;
  return 0;
}

long Edr_Layout_getDocumentPageNumber(int32_t *position, Edr *document, int32_t section, int32_t pageIndex) {
  if (document == nullptr) return edr_page::kNullDocument;
  VisualRead lock(document);
  if (lock.error() != 0) return lock.error();
  Edr_VisualData *v = visualOf(document);
  int32_t i = 0;
  // The index cannot help here, since it knows how many pages a section has but not where a page
  // index falls among them.
  for (Edr_Layout_Page *p = v != nullptr ? v->pages : nullptr; p != nullptr; p = p->next, i++)
    if (p->section == section && p->page == pageIndex) {
      *position = i;
      return 0;
    }
  return edr_page::kNoSuchPage;
}

// Gives the list position at which the section starts or would start. With 3, 2 and 4 pages in
// sections 0 to 2, section 2 gives 5.
int32_t Edr_Layout_countPagesToSectionStart(Edr *document, int32_t section) {
  if (document == nullptr) return 0;
  VisualRead lock(document);
  if (lock.error() != 0) return 0;
  Edr_VisualData *v = visualOf(document);
  const SectionIndex *x = v != nullptr ? v->sectionIndex : nullptr;
  // The limit itself is allowed here, unlike in entryOf, because just the sections before it are
  // counted.
  if (x != nullptr && section >= 0 && section <= kMostIndexedSections)
    return static_cast<int32_t>(std::min<int64_t>(x->below + countBefore(x, section), INT_MAX));
  int32_t n = 0;
  // Stops at the first page of the section or a later one, which is right because the list is
  // sorted.
  for (Edr_Layout_Page *p = v != nullptr ? v->pages : nullptr; p != nullptr && p->section < section; p = p->next) n++;
  return n;
}

// The number base of the section's first page plus its page count: base 4 with 3 pages gives 7. A
// section without pages gives 0.
int32_t Edr_Layout_getSectionLastPageNumber(Edr *document, int32_t section) {
  if (document == nullptr || section < 0) return 0;
  VisualRead lock(document);
  if (lock.error() != 0) return 0;
  Edr_VisualData *v = visualOf(document);
  bool known = false;
  if (const SectionIndex::Entry *e = entryOf(v, section, &known); e != nullptr)
    return static_cast<int32_t>(std::min<int64_t>(int64_t{e->first->pageNumberBase} + e->count, INT_MAX));
  if (known) return 0;
  int64_t base = 0;
  int64_t count = 0;
  for (Edr_Layout_Page *p = v != nullptr ? v->pages : nullptr; p != nullptr; p = p->next)
    if (p->section == section) {
      // The base comes from the first page of the section, matching e->first in the indexed case.
      if (count++ == 0) base = p->pageNumberBase;
    }
  if (count == 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(base + count, INT_MAX));
}

int Edr_Layout_getSectionLastNoteNumbers(Edr *document, int32_t section, int32_t *footnote, int32_t *endnote) {
  if (document == nullptr || footnote == nullptr || endnote == nullptr) return 0;
  VisualRead lock(document);
  if (lock.error() != 0) return 0;
  Edr_VisualData *v = visualOf(document);
  bool known = false;
  const SectionIndex::Entry *e = entryOf(v, section, &known);
  const Edr_Layout_Page *last = e != nullptr ? e->last : nullptr;
  // Walks when the index cannot answer. With known true the loop starts at null, leaving last as
  // the entry gave it.
  for (Edr_Layout_Page *p = !known && v != nullptr ? v->pages : nullptr; p != nullptr; p = p->next)
    if (p->section == section) last = p;
  if (last == nullptr) return 0;
  *footnote = last->footnoteNumber;
  *endnote = last->endnoteNumber;
  return 1;
}

int32_t Edr_Layout_getLastSection(Edr *document) {
  if (document == nullptr) return -1;
  int32_t count = Edr_getSectionCount(document);
  return count > 0 ? count - 1 : count;
}

// Takes over root and info->animations on success: each is stored or destroyed by the end. An
// error return comes before either is stored or freed, so they stay with the caller. info itself
// is just read.
long Edr_Layout_addPage(Edr *document, DisplayCont *root, const Edr_Layout_PageInfo *info) {
  if (document == nullptr) return edr_page::kNullDocument;
  Edr_VisualData *v = visualOf(document);
  if (info == nullptr || v == nullptr) return edr_page::kBadArgument;
  if (root != nullptr && root->document == nullptr) root->document = document;
  long err = Edr_writeLockVisualData(document);
  if (err != 0) return err;
  bool limited = false;
  // The height limit applies to a root that is stored, after the decision, which must still see a y0 of
  // INT_MIN on a root that was not laid out.
  auto limit = [&] {
    if (int64_t{root->box.y1} - root->box.y0 <= edr_page::kMaxPageHeight) return;
    root->box.y0 = root->box.y1 - edr_page::kMaxPageHeight;
    limited = true;
  };
  // link addresses the pointer that leads to the current record, so inserting and removing work
  // the same at the head as elsewhere. position counts along, as the event and the next call's
  // shortcut need it.
  Edr_Layout_Page **link = &v->pages;
  int32_t position = 0;
  // Pages arrive in order: the walk starts after the page added last when the new one comes after it.
  Edr_Layout_Page *last = v->lastAdded;
  // If (0, 4) was added last at position 4, then (0, 5) starts from its next link at position 5.
  // An earlier or equal pair starts from the head.
  if (last != nullptr && (last->section < info->section || (last->section == info->section && last->page < info->page))) {
    link = &last->next;
    position = v->lastAddedPosition + 1;
  }
  while (*link != nullptr && ((*link)->section < info->section ||
                              ((*link)->section == info->section && (*link)->page < info->page))) {
    link = &(*link)->next;
    position++;
  }
  Edr_Layout_Page *p = *link;
  bool match = p != nullptr && p->section == info->section && p->page == info->page;
  bool added = false;
  bool removed = false;
  DisplayCont *destroy = nullptr;
  DisplayCont *panFrom = nullptr;
  if (root == nullptr) {
    if (match) {
      setLink(link, p->next);
      v->pageCount--;
      // The remembered page may be the one removed, or may have moved up a position, so the
      // shortcut is dropped.
      v->lastAdded = nullptr;
      // outdatedPages must equal the number of linked pages marked out of date, because
      // Edr_Layout_prunePages skips its walk when it is 0.
      if (p->outOfDate) v->outdatedPages--;
      rebuildIndex(v);
      destroy = p->root;
      Edr_Layout_destroyAnimations(p->animations);
      Pal_Mem_free(p);
      removed = true;
    }
    // With no page to store them, the commands passed in are freed here, whether or not a page
    // matched.
    Edr_Layout_destroyAnimations(info->animations);
  } else if (!match) {
    auto *n = static_cast<Edr_Layout_Page *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_Page)));
    if (n == nullptr) {
      Edr_writeUnlockVisualData(document);
      return edr_page::kNoMemory;
    }
    limit();
    n->root = root;
    n->page = info->page;
    n->section = info->section;
    n->pageNumberBase = info->pageNumberBase;
    n->footnoteNumber = info->footnoteNumber;
    n->endnoteNumber = info->endnoteNumber;
    n->flowMode = info->flowMode;
    n->placeholder = info->placeholder;
    n->marquee = info->marquee;
    n->blink = info->blink;
    n->animations = info->animations;
    if (info->start != nullptr) n->start = *info->start;
    // The record is complete, next included, before setLink publishes it, so a reader without the
    // lock never reaches a half-filled page.
    n->next = p;
    setLink(link, n);
    v->pageCount++;
    v->lastAdded = n;
    v->lastAddedPosition = position;
    noteAdded(v, n);
    added = true;
  } else {
    v->lastAdded = p;
    v->lastAddedPosition = position;
    // The page has been delivered again and so survives the next prune, even if its new root is
    // turned down below.
    if (p->outOfDate) v->outdatedPages--;
    p->outOfDate = 0;
    p->placeholder = info->placeholder;
    p->marquee = info->marquee;
    p->blink = info->blink;
    Edr_Layout_destroyAnimations(p->animations);
    p->animations = info->animations;
    // Without a start position the old one is reset rather than kept, as it belonged to the
    // earlier layout.
    p->start = info->start != nullptr ? *info->start : Edr_Layout_StartPosition{};
    if (!replaces(info, p->root, root)) {
      destroy = root;
    } else {
      limit();
      DisplayCont *old = p->root;
      // The placeholder flag already has its new value here: a page that is now a placeholder does
      // not take over the thumbnail.
      if (!p->placeholder) carryThumbnail(Edr_getWenaxContext(document), old, root);
      const Edr_Layout_LayoutServices *l = Edr_Layout_layoutServices();
      // Compares with the old flow mode, so it has to come before p->flowMode is overwritten.
      if (info->marquee && info->flowMode == p->flowMode && l != nullptr && l->marqueePreserve != nullptr)
        l->marqueePreserve(root, old);
      p->root = root;
      p->flowMode = info->flowMode;
      // The numbers belong to the content: a new layout of the page may number it anew.
      p->pageNumberBase = info->pageNumberBase;
      p->footnoteNumber = info->footnoteNumber;
      p->endnoteNumber = info->endnoteNumber;
      destroy = old;
      if (info->flowMode == edr_page::kFlowPanZoom) panFrom = old;
    }
  }
  __atomic_store_n(&v->document, document, __ATOMIC_RELEASE);
  Edr_writeUnlockVisualData(document);
  // Sent without the lock, so a listener can query the pages in turn. The added or removed page is
  // already visible to it.
  if (limited) sendInfo(document, edr_page::kInfoHeightLimited, 0);
  if (added) sendInfo(document, edr_page::kInfoPageAdded, position);
  if (removed) sendInfo(document, edr_page::kInfoPagesRemoved, 0);
  // The old root is destroyed just below, so its pan position has to be copied first.
  if (panFrom != nullptr && panFrom->panZoom != nullptr && root->panZoom != nullptr) {
    const Edr_Layout_DisplayServices *d = Edr_Layout_displayServices();
    if (d != nullptr && d->copyPanPosition != nullptr) d->copyPanPosition(root->panZoom, panFrom->panZoom);
  }
  DisplayCont_destroy(destroy);
  return 0;
}

// Marks the section's pages but leaves them in place and readable. Pages added again lose the
// mark, and Edr_Layout_prunePages removes those that still have it.
long Edr_Layout_outdatePages(Edr *document, int32_t section) {
  if (document == nullptr) return edr_page::kNullDocument;
  long err = Edr_writeLockVisualData(document);
  if (err != 0) return err;
  Edr_VisualData *v = visualOf(document);
  auto outdate = [v](Edr_Layout_Page *p) {
    // A page already marked must not be counted twice.
    if (p->outOfDate) return;
    p->outOfDate = 1;
    v->outdatedPages++;
  };
  bool known = false;
  if (const SectionIndex::Entry *e = entryOf(v, section, &known); e != nullptr) {
    Edr_Layout_Page *p = e->first;
    // The section's pages are adjacent in the sorted list, so count steps from the first one cover
    // them all.
    for (int32_t i = 0; i < e->count && p != nullptr; i++, p = p->next) outdate(p);
  } else if (!known) {
    for (Edr_Layout_Page *p = v != nullptr ? v->pages : nullptr; p != nullptr; p = p->next)
      if (p->section == section) outdate(p);
  }
  return Edr_writeUnlockVisualData(document);
}

// Removes the pages still marked out of date. They are gathered in a private chain under the lock
// and destroyed after it, and a single event covers them all.
long Edr_Layout_prunePages(Edr *document) {
  if (document == nullptr) return edr_page::kNullDocument;
  long err = Edr_writeLockVisualData(document);
  if (err != 0) return err;
  Edr_VisualData *v = visualOf(document);
  Edr_Layout_Page *gone = nullptr;
  Edr_Layout_Page **goneTail = &gone;
  // With no page out of date there is nothing to walk for.
  bool some = v != nullptr && v->outdatedPages > 0;
  for (Edr_Layout_Page **link = some ? &v->pages : nullptr; link != nullptr && *link != nullptr;) {
    Edr_Layout_Page *p = *link;
    if (!p->outOfDate) {
      link = &p->next;
      continue;
    }
    // link stays where it is, since it now leads to the page after the removed one. This also
    // handles several outdated pages in a row.
    setLink(link, p->next);
    p->next = nullptr;
    *goneTail = p;
    // The chain grows at its tail, so the pages are destroyed in document order.
    goneTail = &p->next;
    v->pageCount--;
    v->lastAdded = nullptr;
  }
  if (some) {
    // The walk has removed each marked page, so the count is exactly 0.
    v->outdatedPages = 0;
    if (gone != nullptr) rebuildIndex(v);
  }
  Edr_writeUnlockVisualData(document);
  if (gone != nullptr) sendInfo(document, edr_page::kInfoPagesRemoved, 0);
  destroyPageList(gone);
  return 0;
}

// Cuts the list at the first page whose section is sectionCount or more. As the list is sorted,
// all that follows belongs to dropped sections: with sections 0, 1, 2, 3 and a count of 2, the
// pages of 2 and 3 go.
long Edr_Layout_pruneSections(Edr *document, int32_t sectionCount) {
  if (document == nullptr) return edr_page::kNullDocument;
  long err = Edr_writeLockVisualData(document);
  if (err != 0) return err;
  Edr_VisualData *v = visualOf(document);
  Edr_Layout_Page *gone = nullptr;
  if (v != nullptr) {
    Edr_Layout_Page **link = &v->pages;
    while (*link != nullptr && (*link)->section < sectionCount) link = &(*link)->next;
    gone = *link;
    setLink(link, nullptr);
    // The cut-off tail keeps its own links, so it can be walked here and destroyed as one chain
    // after unlocking.
    for (Edr_Layout_Page *p = gone; p != nullptr; p = p->next) {
      v->pageCount--;
      if (p->outOfDate) v->outdatedPages--;
    }
    if (gone != nullptr) {
      v->lastAdded = nullptr;
      rebuildIndex(v);
    }
  }
  Edr_writeUnlockVisualData(document);
  if (gone != nullptr) sendInfo(document, edr_page::kInfoPagesRemoved, 0);
  destroyPageList(gone);
  return 0;
}

void Edr_Layout_destroyPages(Edr_Layout_Page *first) { destroyPageList(first); }

void Edr_Layout_destroyAnimations(Edr_Layout_AnimationCommands *commands) {
  if (commands == nullptr) return;
  Pal_Mem_free(commands->commands);
  Pal_Mem_free(commands);
}

// Gives the caller its own copy, made under the locks, so it stays valid when the page is
// replaced. A missing page or a page without commands is no error: the result is 0 and the output
// null. Edr_Layout_destroyAnimations frees the copy.
long Edr_Visual_getAnimationCommands(Edr *document, int32_t position, Edr_Layout_AnimationCommands **out) {
  if (out != nullptr) *out = nullptr;
  if (document == nullptr || out == nullptr) return edr_page::kNullArgument;
  BothRead lock(document);
  if (lock.error() != 0) return lock.error();
  Edr_Layout_Page *p = findPosition(visualOf(document), position);
  if (p == nullptr || p->animations == nullptr || p->animations->count <= 0 || p->animations->commands == nullptr)
    return 0;
  auto *copy = static_cast<Edr_Layout_AnimationCommands *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_AnimationCommands)));
  size_t bytes = static_cast<size_t>(p->animations->count) * sizeof(Layout_AnimationCommand);
  void *array = copy != nullptr ? Pal_Mem_malloc(bytes) : nullptr;
  // Covers both allocations, as the array is not attempted when the record failed.
  if (array == nullptr) {
    Pal_Mem_free(copy);
    return edr_page::kNoMemory;
  }
  std::memcpy(array, p->animations->commands, bytes);
  copy->commands = static_cast<Layout_AnimationCommand *>(array);
  copy->count = p->animations->count;
  *out = copy;
  return 0;
}

long Edr_Layout_getAnimations(Edr *document, void *, int32_t position, Edr_Layout_AnimationCommands **out) {
  return Edr_Visual_getAnimationCommands(document, position, out);
}

// Titles exist for the two spreadsheet document types, where a page's title is the name of its
// section's worksheet. Other types give success with a null title.
long Edr_Layout_getPageTitle(Edr *document, int32_t position, int32_t maxLength, char **title) {
  *title = nullptr;
  if (document == nullptr) return edr_page::kNullDocument;
  int32_t type = Edr_Internal_docType(document);
  if (type != edr_doctype::kSsml && type != edr_doctype::kExcel) return 0;
  int32_t section = 0;
  int32_t pageIndex = 0;
  long err = Edr_Layout_getSectionAndPage(&section, &pageIndex, document, position);
  if (err != 0) return err;
  const Edr_Layout_CompactTableServices *c = Edr_Layout_compactTableServices();
  char16_t *name = nullptr;
  if (c == nullptr || c->worksheetName == nullptr) return 0;
  err = c->worksheetName(document, section, &name);
  if (err != 0 || name == nullptr) {
    Pal_Mem_free(name);
    return err;
  }
  int32_t n = 0;
  while (name[n] != 0 && n < maxLength) n++;
  // A cut between the halves of a surrogate pair would leave half a character.
  if (n > 0 && name[n] != 0 && name[n - 1] >= 0xD800 && name[n - 1] <= 0xDBFF) n--;
  name[n] = 0;
  // A tab would survive into the title, so each becomes a space, one for one, and the length does
  // not change.
  for (int32_t i = 0; i < n; i++)
    if (name[i] == u'\t') name[i] = u' ';
  err = Uconv_fromUnicode(name, title, Uconv_Utf8, Edr_getWenaxContext(document));
  Pal_Mem_free(name);
  return err;
}

long Edr_Layout_getPageText(Edr *, int32_t, int32_t, char **text) {
  if (text != nullptr) *text = nullptr;
  return 0;
}

DisplayCont *Edr_Layout_getPageLayer(Edr_Layout_Page *page, int32_t layer) {
  // Layers start at 1. A layer of 0 would match the first name that is not a number, because
  // layerNumber gives 0 for those.
  if (page == nullptr || layer < 1) return nullptr;
  return findLayer(page->root->document, page->root, layer);
}

long Edr_Layout_destroyContainerList(DisplayCont *chain) {
  DisplayCont_destroy(chain);
  return 0;
}

long Edr_Layout_setTabularStructure(DisplayCont *container, TabularStructure *structure) {
  const Edr_Layout_DisplayServices *d = Edr_Layout_displayServices();
  if (d == nullptr || d->createPartialLayout == nullptr) return edr_page::kNoMemory;
  PartialLayout *partial = nullptr;
  long err = d->createPartialLayout(structure, &partial);
  if (err != 0) return err;
  // Sets the field that Edr_Layout_isPanoreled tests, so from here on Edr_Layout_docExtent no
  // longer answers with the container's box.
  container->panZoom = partial;
  return 0;
}

int Edr_Layout_isPanoreled(const DisplayCont *container) { return container->panZoom != nullptr; }

// A panoreled container has no fixed extent to report, so it gets the largest box instead of its
// own.
BoundingBox Edr_Layout_docExtent(const DisplayCont *container) {
  return Edr_Layout_isPanoreled(container) ? BoundingBox_max : container->box;
}

// Wraps a container chain in a counted reference. The caller starts with the one reference and
// must release it. On failure the chain has not been taken over and is still the caller's.
long Edr_Layout_ContainerRef_create(WenaxContext *ctx, DisplayCont *chain, Edr_Layout_ContainerRef **out) {
  *out = nullptr;
  auto *r = static_cast<Edr_Layout_ContainerRef *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_ContainerRef)));
  if (r == nullptr) return edr_page::kNoMemory;
  long err = Pal_Thread_mutexInit(ctx, &r->mutex);
  if (err != 0) {
    Pal_Mem_free(r);
    return err;
  }
  r->count = 1;
  r->chain = chain;
  *out = r;
  return 0;
}

// The caller must already hold a reference; otherwise a release on another thread could free the
// record before the mutex is locked.
void Edr_Layout_ContainerRef_addRef(Edr_Layout_ContainerRef *reference) {
  Pal_Thread_doMutexLock(&reference->mutex);
  reference->count++;
  Pal_Thread_doMutexUnlock(&reference->mutex);
}

void Edr_Layout_ContainerRef_release(Edr_Layout_ContainerRef *reference) {
  if (reference == nullptr) return;
  Pal_Thread_doMutexLock(&reference->mutex);
  // Decided under the mutex, so of several threads releasing at once just one sees the count reach
  // 0.
  bool last = --reference->count == 0;
  // Unlocked before the destruction below, as a mutex must not be destroyed while it is held.
  Pal_Thread_doMutexUnlock(&reference->mutex);
  if (!last) return;
  DisplayCont_destroy(reference->chain);
  Pal_Thread_doMutexDestroy(&reference->mutex);
  Pal_Mem_free(reference);
}

// Derives the thumbnail size from the root's box, then fits it between the minimum and maximum
// while keeping proportions where it can. Returns 0 when either side is not positive; the box is
// filled even then.
int Edr_Layout_calculateThumbnailSize(WenaxContext *ctx, const DisplayCont *root, int highQuality, BoundingBox *box) {
  const Cde_State *cde = ctx != nullptr ? ctx->loader : nullptr;
  int64_t m = cde != nullptr ? cde->thumbMinSize : 32;
  int64_t big = cde != nullptr ? cde->thumbMaxSize : 0;
  int64_t r = cde != nullptr ? cde->thumbRes : 8;
  int64_t k = cde != nullptr ? cde->thumbHqMultiplier : 1;
  if (r < 1) r = 1;
  // The box units for one thumbnail pixel. At resolution 8 that is 8192, so a width of 557056
  // becomes 68 pixels.
  int64_t u = 65536 / r;
  if (u < 1) u = 1;
  int64_t w = root->box.x1 / u;
  // y0 is negative for content below the origin, so the sign is turned to get a height.
  int64_t h = -(root->box.y0 / u);
  if (w > 0 && h > 0 && (m != 0 || big != 0)) {
    // Scales up until the shorter side reaches the minimum: 20 by 40 with a minimum of 32 becomes
    // 32 by 64.
    if (m != 0 && (w < m || h < m)) {
      if (h < w) {
        w = m * w / h;
        h = m;
      } else {
        h = m * h / w;
        w = m;
      }
    }
    // Scales down until the longer side meets the maximum: 32 by 64 with a maximum of 48 becomes
    // 24 by 48.
    if (big != 0 && (w > big || h > big)) {
      if (w < h) {
        w = big * w / h;
        h = big;
      } else {
        h = big * h / w;
        w = big;
      }
    }
    // The minimum has the last word, at the cost of the proportions: with a minimum of 32, 24 by
    // 48 ends as 32 by 48.
    if (m != 0) {
      w = std::max(w, m);
      h = std::max(h, m);
    }
  }
  // Applied after the limits, so a high-quality thumbnail may exceed the maximum.
  if (highQuality) {
    w *= k;
    h *= k;
  }
  w = std::clamp<int64_t>(w, INT_MIN, INT_MAX);
  h = std::clamp<int64_t>(h, INT_MIN, INT_MAX);
  *box = {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
  return w > 0 && h > 0;
}

int Edr_Layout_Page_isPlaceHolder(const Edr_Layout_Page *page) { return page->placeholder; }
