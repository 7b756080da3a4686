// The search's locking entry points, which fill the page store's search table, and the worker job that runs
// one step off the caller's thread.
#include <atomic>

#include "edr/edr-locks.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/events.h"
#include "layoutstore/pagestore.h"
#include "layoutstore/visualdata.h"
#include "pal/context.h"
#include "pal/worker.h"
#include "properties/properties.h"
#include "search/layoutsearch.h"
#include "layoutsearch_internal.h"

using namespace layout_search;

namespace {

// Wraps the search functions in locks and publishes them as one table of operations. Execute
// stores a direction and the caller's callbacks in the search state and starts a worker, which
// reads them back and runs a single step. The state's atomic job pointer settles who disposes of
// the worker: whichever side exchanges it for null. Start, destroy and stop first take out and
// join a running step, then take the locks for their own work.
constexpr const char *kSearchToSelection = "SearchToSelection";

// Null until installed; stopping then leaves the selection alone.
std::atomic<Layout_SearchSelectFn> gSelect{nullptr};

// The document read lock, then the visual-data read lock; released in the reverse order.
class ReadLocks {
 public:
  explicit ReadLocks(Edr *doc) : doc_(doc) {
    Edr_readLockDocument(doc_);
    Edr_readLockVisualData(doc_);
  }
  ~ReadLocks() {
    Edr_readUnlockVisualData(doc_);
    Edr_readUnlockDocument(doc_);
  }
  ReadLocks(const ReadLocks &) = delete;
  ReadLocks &operator=(const ReadLocks &) = delete;

 private:
  Edr *doc_;
};

void noDone(void *) {}

// One step on a worker; the job leaves the state by this side or by a canceller, never both.
void doSearchWorker(void *user) {
  auto *s = static_cast<Layout_SearchState *>(user);
  Edr *doc = s->workerDocument;
  void *token = nullptr;
  bool skip = false;
  // The page is read under the locks, but the claim callback runs after they are released, so it
  // can call operations that take them. A non-zero answer skips the step.
  if (s->claim != nullptr) {
    int32_t page = 0;
    {
      ReadLocks locks(doc);
      page = Layout_splSearchGetCurrentPage(s);
    }
    skip = s->claim(s->user, page, &token) != 0;
  }
  if (!skip) {
    ReadLocks locks(doc);
    // Direction 2 snaps to a result, 1 goes back, and other values go forward.
    if (s->workerDirection == 2)
      Layout_searchSnapToResult(doc, s->result, s->user);
    else if (s->workerDirection == 1)
      Layout_searchBack(doc, s->result, s->user);
    else
      Layout_searchForward(doc, s->result, s->user);
  }
  // Runs for a skipped step too, if the claim handed out a token, and again without the locks
  // held.
  if (token != nullptr && s->release != nullptr) s->release(s->user, token);
  // A null here means that a canceller has taken the job and will join it; otherwise nobody will,
  // so the worker detaches itself.
  if (Worker_Job *job = s->job.exchange(nullptr); job != nullptr) Worker_detach(job);
}

// A running step is taken out of the state under the locks and stopped and joined after they are released:
// the worker takes them again, and a writer queued meanwhile would block it.
void stopRunningStep(Edr *doc) {
  Worker_Job *job = nullptr;
  {
    ReadLocks locks(doc);
    if (Layout_SearchState *s = stateOf(doc); s != nullptr) job = s->job.exchange(nullptr);
  }
  if (job != nullptr) {
    Worker_shutdown(job);
    Worker_join(job);
  }
}

// The running step is joined before the locks are taken, so it is no longer using the state when
// the new search is set up.
long Layout_Search_start(Edr *doc, const char16_t *text, int32_t startPage, const int32_t startPosition[2],
                         int32_t value1, int32_t value2, uint32_t flags) {
  stopRunningStep(doc);
  ReadLocks locks(doc);
  return Layout_searchStart(doc, text, startPage, startPosition, value1, value2, flags);
}

void Layout_Search_destroy(Edr *doc) {
  stopRunningStep(doc);
  ReadLocks locks(doc);
  Layout_searchDestroy(visualData(doc));
}

// Direction 2 gives way to a step already running and returns 0 without changing anything; other
// directions stop that step and replace it. Having no search is not an error.
long Layout_Search_execute(Edr *doc, int32_t direction, void *user, Edr_Layout_SearchResultFn result,
                           Edr_Layout_SearchClaimFn claim, Edr_Layout_SearchReleaseFn release) {
  Worker_Job *running = nullptr;
  {
    ReadLocks locks(doc);
    Layout_SearchState *s = stateOf(doc);
    if (s == nullptr) return 0;
    if (s->job.load() != nullptr) {
      if (direction == 2) return 0;
      running = s->job.exchange(nullptr);
    }
  }
  // Joined without the locks: the worker takes them again, and a writer queued meanwhile would block it.
  if (running != nullptr) {
    Worker_shutdown(running);
    Worker_join(running);
  }
  ReadLocks locks(doc);
  // Looked up again, because the search may have been destroyed while the locks were released.
  Layout_SearchState *s = stateOf(doc);
  if (s == nullptr) return 0;
  // Read locks are shared, so they do not keep another caller from starting a step here.
  if (s->job.load() != nullptr) {
    if (direction == 2) return 0;
    // Another caller started a step in between; it goes the same way.
    Worker_Job *other = s->job.exchange(nullptr);
    if (other != nullptr) {
      Worker_shutdown(other);
      // The guard's locks are released by hand for the join. Both must be held again before any
      // return, since the guard's destructor unlocks them once more.
      Edr_readUnlockVisualData(doc);
      Edr_readUnlockDocument(doc);
      Worker_join(other);
      Edr_readLockDocument(doc);
      Edr_readLockVisualData(doc);
      s = stateOf(doc);
      if (s == nullptr) return 0;
    }
  }
  // These must be in place before the worker is created, because it may start reading them at
  // once.
  s->workerDocument = doc;
  s->workerDirection = direction;
  s->user = user;
  s->result = result;
  s->claim = claim;
  s->release = release;
  Worker_Job *job = nullptr;
  // The job is published before it can finish, so that its own exchange finds it.
  long err = Worker_createInternal(Edr_getWenaxContext(doc), &job, worker::kDoSearch.priority, doSearchWorker, s,
                                   noDone, worker::kDoSearch.stackNeeded, worker::kDoSearch.name);
  if (err == 0 && job != nullptr) {
    Worker_Job *expected = nullptr;
    if (!s->job.compare_exchange_strong(expected, job)) Worker_detach(job);
  }
  return err;
}

void Layout_Search_stop(Edr *doc) {
  stopRunningStep(doc);
  // The cancelled search hands its current result over here; it is used after the locks are
  // released and destroyed at the end.
  Layout_SearchResult *current = nullptr;
  {
    ReadLocks locks(doc);
    Layout_searchCancel(doc, &current);
  }
  if (current == nullptr) return;
  WenaxContext *ctx = Edr_getWenaxContext(doc);
  const Layout_SearchSelectFn select = gSelect.load();
  // The order of the tests matters: the select function changes the selection, so it is called
  // last, when the result is not in a compact table and the property is 1. The event is sent just
  // when it succeeds.
  if (ctx != nullptr && select != nullptr && current->cells.table == nullptr &&
      Pal_Properties_getInt(ctx, ctx->properties, kSearchToSelection, 0) == 1 &&
      select(doc, &current->modelStart, &current->modelEnd) == 0) {
    Edr_Event_Information info{kInfoSelected, nullptr, 0};
    Edr_Event_dispatchInfoActual(doc, ctx->eventQueue, &info, __FILE__, __LINE__, __func__);
  }
  Layout_destroySearchResult(current);
}

long Layout_Search_resume(Edr *doc, int32_t page, int32_t x, int32_t y, int32_t, int32_t) {
  ReadLocks locks(doc);
  const int32_t point[2] = {x, y};
  return Layout_searchResume(doc, page, point);
}

int Layout_Search_inProgress(Edr *doc) {
  ReadLocks locks(doc);
  Edr_VisualData *v = visualData(doc);
  return v != nullptr ? v->searchInProgress : 0;
}

// A page past the end is ignored with 0: of 5 pages, index 4 is passed on and 5 is not.
long Layout_Search_gotoPage(Edr *doc, int32_t page, int32_t, int32_t, int32_t, int32_t) {
  ReadLocks locks(doc);
  int32_t count = 0;
  if (long err = Edr_Layout_countPages(doc, &count); err != 0) return err;
  if (page >= count) return 0;
  return Layout_searchGotoPage(doc, page);
}

void Layout_Search_restoreHighlight(Edr *doc) {
  ReadLocks locks(doc);
  Layout_searchRestoreHighlight(doc);
}

// Start and end receive the report's smallest and largest scale, not text positions. Each output
// may be null, and none is written on an error.
long Layout_Search_getResultInfo(Edr *doc, int32_t result, int32_t *page, BoundingBox *box, int32_t *start,
                                 int32_t *end) {
  ReadLocks locks(doc);
  Layout_SearchReport report{};
  long err = Layout_searchGetResultInfo(doc, result, &report);
  if (err != 0) return err;
  if (page != nullptr) *page = report.pageIndex;
  if (box != nullptr) *box = report.bounds;
  if (start != nullptr) *start = report.minScale;
  if (end != nullptr) *end = report.maxScale;
  return 0;
}

long Layout_Search_setCurrentListResult(Edr *doc, int32_t result, int32_t, int32_t, int32_t, int32_t) {
  ReadLocks locks(doc);
  return Layout_searchSetCurrentListResult(doc, result);
}

// The last argument receives the offset of the match within the returned text, not the text's
// length.
long Layout_Search_getText(Edr *doc, int32_t result, int32_t before, int32_t after, char16_t **text, int32_t *length) {
  ReadLocks locks(doc);
  return Layout_searchGetText(doc, result, before, after, text, length);
}

void Layout_SplSearch_setCurrentPage(Edr *doc, int32_t page, int32_t, int32_t, int32_t, int32_t) {
  ReadLocks locks(doc);
  Layout_splSearchSetCurrentPage(doc, page);
}

long Layout_Search_setStopPosition(Edr *doc, int32_t page, int32_t x, int32_t y) {
  ReadLocks locks(doc);
  const int32_t point[2] = {x, y};
  return Layout_searchSetStopPosition(doc, page, point);
}

// The entries are matched by position, so their order must follow the members of the table's type.
const Edr_Layout_SearchVTable kOperations = {
    Layout_Search_start,           Layout_Search_destroy,
    Layout_Search_execute,         Layout_Search_stop,
    Layout_Search_resume,          Layout_Search_inProgress,
    Layout_Search_gotoPage,        Layout_Search_restoreHighlight,
    Layout_Search_getResultInfo,   Layout_Search_setCurrentListResult,
    Layout_Search_getText,         Layout_SplSearch_setCurrentPage,
    Layout_Search_setStopPosition,
};

}  // namespace

void Layout_Search_installSelect(Layout_SearchSelectFn select) { gSelect.store(select); }

const Edr_Layout_SearchVTable *Layout_Search_operations(void) { return &kOperations; }
