// The library API's search driver.
#include "search/cdesearch.h"

#include <atomic>

#include "edr/docprops.h"
#include "edr/edr-locks.h"
#include "edr/edr.h"
#include "edr/ondemand.h"
#include "layoutsearch_internal.h"
#include "layoutstore/pagestore.h"
#include "layoutstore/search.h"
#include "pal/mem.h"
#include "search/layoutsearch.h"
#include "wasp/bbox.h"

namespace {

constexpr long kNoMemory = 1;
constexpr long kBadArgument = 8;
// Returned when no operations table is installed or the table lacks the operation needed. It is
// the same number as layout_search::kNoSearch, so the code alone does not tell the two cases
// apart.
constexpr long kUnsupported = 4109;

// Only the pointer is kept, so an installed table must outlive its use. The release store and the
// acquire load in ops() pair up: a thread that sees the pointer also sees the table's contents.
// Callers load it once into a local and test that, so a table swapped in meanwhile cannot mix with
// the one tested.
std::atomic<const CdeSearch_LayoutOps *> installedOps{nullptr};

const CdeSearch_LayoutOps *ops() { return installedOps.load(std::memory_order_acquire); }

// Undoes a setup. The search is stopped while the driver's reference still holds the document, and
// only then is the reference given back. Clearing the field makes a second call do nothing, so
// clear, destroy and a failed setup can all come through here.
void stopAndDrop(CdeSearch *driver) {
  if (driver->document == nullptr) return;
  if (const CdeSearch_LayoutOps *o = ops(); o != nullptr && o->searchStop != nullptr) o->searchStop(driver->document);
  Edr_destroy(driver->document);
  driver->document = nullptr;
}

// Hands one report to the host's callback, with the layout search's status translated by
// CdeSearch_statusOfKind; the fourth argument is 0 for every report. Without a callback the report
// is dropped.
void searchPostResult(CdeSearch *driver, int32_t kind, int32_t page, int32_t result, int32_t direction) {
  if (driver->callback != nullptr)
    driver->callback(driver->userData, driver, CdeSearch_statusOfKind(kind), 0, page, result, direction);
}

// Runs on the page-on-demand worker: only wakes the waiting step.
void cdeRequestPageNotify(void *userData, Cde_PageRequest *, int32_t) {
  Pal_Thread_semaphoreSignal(&static_cast<CdeSearch *>(userData)->pageReady);
}

// Gets a page for a page-by-page step, blocking until it is served if the request was queued. On
// success the claim must be given back through searchSplRelease; on an error *claim is null and
// nothing is owed.
long searchSplClaim(CdeSearch *driver, int32_t page, void **claim) {
  *claim = nullptr;
  Cde_PageRequest *request = nullptr;
  int queued = 0;
  if (long err = Cde_requestPageBegin(driver->document, cdeRequestPageNotify, driver, page, &request, &queued);
      err != 0)
    return err;
  *claim = request;
  // A request served before the wait has signalled already, and the wait returns at once.
  if (queued) {
    if (long err = Pal_Thread_semaphoreWaitInterruptible(&driver->pageReady); err != 0) {
      // An interrupted wait still leaves the request open, so it is ended here, since the caller
      // gets no claim to release.
      Cde_requestPageEnd(driver->document, request);
      *claim = nullptr;
      return err;
    }
  }
  return 0;
}

void searchSplRelease(CdeSearch *driver, void *claim) {
  Cde_requestPageEnd(driver->document, static_cast<Cde_PageRequest *>(claim));
}

}  // namespace

void CdeSearch_installLayoutOps(const CdeSearch_LayoutOps *table) {
  installedOps.store(table, std::memory_order_release);
}

// Maps a layout_search::Status to the number the host's callback receives. Found (1) and nothing
// (5) both become 0, progress (4) becomes 5, and wrapped (0) falls to the default and becomes 1;
// 2, 3, 6 and 7 pass unchanged.
int32_t CdeSearch_statusOfKind(int32_t kind) {
  switch (kind) {
    case 1:
    case 5:
      return 0;
    case 2:
    case 3:
    case 6:
    case 7:
      return kind;
    case 4:
      return 5;
    default:
      return 1;
  }
}

long CdeSearch_create(WenaxContext *context, CdeSearch_ResultFn callback, void *userData, CdeSearch **out) {
  if (out == nullptr) return kBadArgument;
  *out = nullptr;
  // Zero-filled memory leaves the document null, so a driver destroyed before its first setup has
  // no search to stop.
  auto *driver = static_cast<CdeSearch *>(Pal_Mem_calloc(1, sizeof(CdeSearch)));
  if (driver == nullptr) return kNoMemory;
  driver->context = context;
  driver->callback = callback;
  driver->userData = userData;
  if (long err = Pal_Thread_semaphoreInit(context, &driver->pageReady, 0, 1); err != 0) {
    Pal_Mem_free(driver);
    return err;
  }
  *out = driver;
  return 0;
}

void CdeSearch_destroy(CdeSearch *driver) {
  if (driver == nullptr) return;
  stopAndDrop(driver);
  Pal_Thread_semaphoreDestroy(&driver->pageReady);
  Pal_Mem_free(driver);
}

// Ends the search but keeps the driver with its callback and semaphore, ready for another setup.
void CdeSearch_clear(CdeSearch *driver) {
  if (driver != nullptr) stopAndDrop(driver);
}

// Asks whether the document has a search state, under the document lock and then the visual-data
// lock, released in reverse order. A lock that cannot be had counts as not usable.
int CdeSearch_isUsable(CdeSearch *driver) {
  if (driver == nullptr || driver->document == nullptr) return 0;
  const CdeSearch_LayoutOps *o = ops();
  if (o == nullptr || o->searchIsActive == nullptr) return 0;
  Edr *doc = driver->document;
  if (Edr_readLockDocument(doc) != 0) return 0;
  int usable = 0;
  if (Edr_readLockVisualData(doc) == 0) {
    usable = o->searchIsActive(doc) != 0;
    Edr_readUnlockVisualData(doc);
  }
  Edr_readUnlockDocument(doc);
  return usable;
}

long CdeSearch_setup(CdeSearch *driver, Edr *document, const char16_t *pattern, int caseFlag, int32_t x, int32_t y,
                     int optionFlag, int32_t, int32_t contextBefore, int32_t contextAfter, int32_t startPage,
                     const int32_t startPosition[2]) {
  if (driver == nullptr || document == nullptr) return kBadArgument;
  // The earlier search ends before anything else is checked, so it is gone even if this setup
  // fails. If the same document is passed again, the caller's own reference must keep it alive
  // across this line.
  stopAndDrop(driver);
  const CdeSearch_LayoutOps *o = ops();
  if (o == nullptr || o->searchStart == nullptr) return kUnsupported;

  Edr_createReference(document);
  // Stored before the calls that can fail, so each error path below can undo everything with
  // stopAndDrop. That also calls searchStop where no search was started yet, which the operation
  // has to accept.
  driver->document = document;
  driver->optionFlag = optionFlag;
  driver->contextBefore = contextBefore;
  driver->contextAfter = contextAfter;
  driver->pageOnDemand = 0;

  long err = 0;
  if (o->selectionClear != nullptr) err = o->selectionClear(document);
  if (err == 0 && o->searchInit != nullptr) err = o->searchInit(driver->context);
  int32_t pages = 0;
  if (err == 0) err = Edr_Layout_countPages(document, &pages);
  if (err != 0) {
    stopAndDrop(driver);
    return err;
  }

  // These are the layout search's flag bits: 1 match case, 2 list, 4 page by page, 8 stop where
  // begun. With both options set, a document of several pages loaded on demand gives 1 + 2 + 4 + 8
  // = 15, while a single-page one stays at 3.
  uint32_t flags = (caseFlag != 0 ? 1u : 0u) | (optionFlag != 0 ? 2u : 0u);
  if (pages > 1 && Edr_getOnDemandLoading(document) && Cde_getOnDemandMode(document) != 1) {
    driver->pageOnDemand = 1;
    flags |= 4u | 8u;
  }
  // Stands in for a missing start position: the search then begins at point 0, 0 of the start
  // page.
  const int32_t origin[2] = {0, 0};
  // x and y go on as 16.16 values.
  err = o->searchStart(document, pattern, startPage, startPosition != nullptr ? startPosition : origin,
                       static_cast<int32_t>(static_cast<uint32_t>(x) << 16),
                       static_cast<int32_t>(static_cast<uint32_t>(y) << 16), flags);
  if (err != 0) stopAndDrop(driver);
  return err;
}

// Runs one step. Without a document it returns 0 and no callback is called, so 0 does not prove
// that a step was started.
long CdeSearch_search(CdeSearch *driver, int32_t direction) {
  if (driver == nullptr || driver->document == nullptr) return 0;
  const CdeSearch_LayoutOps *o = ops();
  if (o == nullptr || o->search == nullptr) return kUnsupported;
  // 0 is forward, 1 backward and 2 snap; other values are taken as forward.
  int32_t d = direction == 1 || direction == 2 ? direction : 0;
  // The page callbacks go along only when setup chose page-by-page searching; otherwise the step
  // gets null for both.
  return o->search(driver->document, d, driver, searchPostResult, driver->pageOnDemand ? searchSplClaim : nullptr,
                   driver->pageOnDemand ? searchSplRelease : nullptr);
}

// Stops the search but keeps the document reference, unlike CdeSearch_clear.
void CdeSearch_cancel(CdeSearch *driver) {
  if (driver == nullptr || driver->document == nullptr) return;
  if (const CdeSearch_LayoutOps *o = ops(); o != nullptr && o->searchStop != nullptr) o->searchStop(driver->document);
}

long CdeSearch_setCurrentListResult(CdeSearch *driver, int32_t result, int32_t value1, int32_t value2, int32_t value3,
                                    int32_t value4) {
  if (driver == nullptr || driver->document == nullptr) return kBadArgument;
  const CdeSearch_LayoutOps *o = ops();
  if (o == nullptr || o->setCurrentListResult == nullptr) return kUnsupported;
  return o->setCurrentListResult(driver->document, result, value1, value2, value3, value4);
}

long CdeSearch_getResultInfo(CdeSearch *driver, int32_t result, int32_t *page, int32_t box[4], int32_t *start,
                             int32_t *end) {
  // Outputs are cleared before any check, so each error return leaves zeros. Each of them may be
  // null.
  if (page != nullptr) *page = 0;
  if (box != nullptr) box[0] = box[1] = box[2] = box[3] = 0;
  if (start != nullptr) *start = 0;
  if (end != nullptr) *end = 0;
  if (driver == nullptr || driver->document == nullptr) return kBadArgument;
  const CdeSearch_LayoutOps *o = ops();
  if (o == nullptr || o->getResultInfo == nullptr) return kUnsupported;
  // Locals are passed because layoutResultInfo writes its box without testing for null, and
  // because a failing operation then cannot leave partial values in the caller's outputs.
  int32_t p = 0, b[4] = {0, 0, 0, 0}, s = 0, e = 0;
  long err = o->getResultInfo(driver->document, result, &p, b, &s, &e);
  if (err != 0) return err;
  if (page != nullptr) *page = p;
  if (box != nullptr)
    for (int i = 0; i < 4; i++) box[i] = b[i];
  if (start != nullptr) *start = s;
  if (end != nullptr) *end = e;
  return 0;
}

long CdeSearch_getResultText(CdeSearch *driver, int32_t result, char16_t **text, int32_t *length) {
  if (text != nullptr) *text = nullptr;
  if (length != nullptr) *length = 0;
  if (driver == nullptr || driver->document == nullptr) return kBadArgument;
  const CdeSearch_LayoutOps *o = ops();
  if (o == nullptr || o->getText == nullptr) return kUnsupported;
  // The amounts of context around the match are those given at setup, the same for each result.
  return o->getText(driver->document, result, driver->contextBefore, driver->contextAfter, text, length);
}

// ---------------------------------------------------------------------------------------------------------
// The driver's layout operations over the page store's search, which the layout search fills at start-up.

namespace {

// A step runs on the layout search's worker after the call returns: the page store's callbacks take the
// driver as their user data and hand on to the driver's own result and page callbacks.
long reportLayoutResult(void *user, int32_t direction, const Layout_SearchReport *report) {
  if (report != nullptr)
    searchPostResult(static_cast<CdeSearch *>(user), report->status, report->pageIndex, report->index, direction);
  return 0;
}

// The page store's callback reports only success or failure, so any error code from searchSplClaim
// becomes 1.
int claimLayoutPage(void *user, int32_t page, void **token) {
  return searchSplClaim(static_cast<CdeSearch *>(user), page, token) != 0 ? 1 : 0;
}

void releaseLayoutPage(void *user, void *token) { searchSplRelease(static_cast<CdeSearch *>(user), token); }

// Takes no locks itself; CdeSearch_isUsable holds both read locks around the call.
int layoutSearchIsActive(Edr *document) { return layout_search::stateOf(document) != nullptr ? 1 : 0; }

// The driver passes its own result and page callbacks; they are the ones the page store's callbacks reach.
long layoutSearch(Edr *document, int32_t direction, CdeSearch *driver, CdeSearch_PostFn, CdeSearch_ClaimFn claim,
                  CdeSearch_ReleaseFn release) {
  return Edr_Layout_search(document, direction, driver, reportLayoutResult,
                           claim != nullptr ? claimLayoutPage : nullptr, release != nullptr ? releaseLayoutPage : nullptr);
}

long layoutResultInfo(Edr *document, int32_t result, int32_t *page, int32_t box[4], int32_t *start, int32_t *end) {
  BoundingBox b{};
  long err = Edr_Layout_searchGetResultInfo(document, result, page, &b, start, end);
  if (err == 0) {
    box[0] = b.x0;
    box[1] = b.y0;
    box[2] = b.x1;
    box[3] = b.y1;
  }
  return err;
}

// Filled by position, so the entries must keep the order of the members of CdeSearch_LayoutOps.
// The null last entry makes setup skip the clearing of the selection.
const CdeSearch_LayoutOps kLayoutStoreOps = {
    Edr_Layout_searchInit,
    layoutSearchIsActive,
    Edr_Layout_searchStart,
    layoutSearch,
    Edr_Layout_searchStop,
    Edr_Layout_searchSetCurrentListResult,
    layoutResultInfo,
    Edr_Layout_searchGetText,
    nullptr,  // no selection to clear until there is one
};

}  // namespace

// The table is static, so the pointer stays valid for as long as CdeSearch_installLayoutOps needs
// it.
const CdeSearch_LayoutOps *CdeSearch_layoutStoreOps(void) { return &kLayoutStoreOps; }
