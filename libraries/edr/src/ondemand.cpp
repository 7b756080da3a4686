// Page-on-demand loading: the window of loaded sections around the current page, page requests served
// first, and the pass of the loading job that fills and empties sections.
#include "edr/ondemand.h"

#include "agents/agent_list.h"
#include "document_internal.h"
#include "edr/cde.h"
#include "edr/docmanager.h"
#include "edr/docprops.h"
#include "edr/sections.h"
#include "edr/text.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "services_internal.h"

namespace {

constexpr long kNoMemory = 1;
constexpr long kBadArgument = 16;
// The one error that ends the loading pass at once; after others the loop in Cde_onDemandProcess
// carries on.
constexpr long kStopped = 51;

// Gives null for a null document as well as for one without on-demand data, so callers need a
// single test for both.
Edr_OnDemand *dataOf(Edr *doc) { return doc != nullptr ? static_cast<Edr_OnDemand *>(Edr_getCdeOnDemandData(doc)) : nullptr; }

class Lock : public pal::MutexHold {
 public:
  explicit Lock(Edr_OnDemand *od) : pal::MutexHold(&od->mutex) {}
};

long startLoader(Edr *doc) { return Cde_loadDoc(doc->context, doc, nullptr, nullptr, 0); }

// Turns a section into a placeholder and lets the agent release what it holds for it.
void makePlaceholder(Edr *doc, int32_t section) {
  // The placeholder state is set before the agent is asked to release its data, and it stays set
  // even when there is no agent or no section group.
  Edr_setPlaceHolderState(doc, section, 1);
  DocumentAgent *agent = Edr_getMatchedAgent(doc);
  if (agent == nullptr || agent->releasePage == nullptr) return;
  Edr_Object *group = Edr_getSectionGroup(doc, section);
  if (group == nullptr) return;
  agent->releasePage(doc, group);
  Edr_Obj_releaseHandle(doc, group);
}

// Without an agent, or with one that cannot translate pages, there is nothing to do and the
// section counts as translated. The group handle is released on success and on failure alike.
long translateSection(Edr *doc, int32_t section) {
  DocumentAgent *agent = Edr_getMatchedAgent(doc);
  if (agent == nullptr || agent->translatePage == nullptr) return 0;
  Edr_Object *group = Edr_getSectionGroup(doc, section);
  if (group == nullptr) return edr_err::kNotFound;
  long err = agent->translatePage(doc, group);
  Edr_Obj_releaseHandle(doc, group);
  return err;
}

// Fills a placeholder section; on failure it becomes a placeholder again.
long fillSection(Edr *doc, int32_t section, bool layOut) {
  // A section that is not a placeholder is already filled, so repeated calls are cheap and do not
  // translate it twice.
  if (!Edr_getPlaceHolderState(doc, section)) return 0;
  long err = translateSection(doc, section);
  // The steps depend on each other: content first, then the placeholder state is cleared, and only
  // then layout, if asked for. The first error skips the remaining steps.
  if (err == 0) err = Edr_setPlaceHolderState(doc, section, 0);
  if (err == 0 && layOut) err = Edr_DocManager_layoutOnDemand(doc, section);
  if (err != 0) makePlaceholder(doc, section);
  return err;
}

struct Window {
  int32_t first;
  int32_t last;
  bool contains(int32_t s) const { return s >= first && s <= last; }
};

// Both ends are clamped to the existing sections: with 10 sections, page 0, one before and two
// after, the range -1 to 2 becomes 0 to 2. With no sections, last is -1 and the window contains
// nothing. It reads fields guarded by od->mutex, so the caller holds it.
Window windowOf(const Edr_OnDemand *od, int32_t count) {
  int32_t first = od->currentPage - od->pagesBefore;
  int32_t last = od->currentPage + od->pagesAfter;
  return {first < 0 ? 0 : first, last > count - 1 ? count - 1 : last};
}

// A queued request: its section is made ready and handed to the requester, who ends the request.
long serveRequest(Edr *doc, Edr_OnDemand *od, int32_t wanted, const Window &window, int32_t count) {
  for (int32_t s = 0; s < count; s++)
    if (s != wanted && !window.contains(s) && !Edr_getPlaceHolderState(doc, s)) makePlaceholder(doc, s);
  long err = fillSection(doc, wanted, true);
  Lock lock(od);
  Cde_PageRequest *first = od->requests;
  // The mutex was free while the section was being filled, so the request may have been ended
  // meanwhile. Only a request still at the head and for the same section is handed over.
  if (first == nullptr || first->section != wanted) return err;
  // During shutdown the callback must not run any more, so the request is unlinked and freed here
  // instead of by Cde_requestPageEnd.
  if (od->shuttingDown) {
    od->requests = first->next;
    Pal_Mem_free(first);
    return err;
  }
  // The callback runs with od->mutex held, and served is set before the mutex is dropped. A
  // Cde_requestPageEnd on another thread therefore finds served set and knows that the loader
  // needs its signal.
  first->callback(first->userData, first, wanted);
  first->served = 1;
  lock.unlock();
  // Holds the loader here until the requester ends the request, so the section is not emptied
  // while in use. A signal sent before this wait begins is kept by the semaphore and not lost.
  long wait = Pal_Thread_semaphoreWaitInterruptible(&od->requestServed);
  return err != 0 ? err : wait;
}

// A new window: sections outside it are emptied, those inside filled from the current page outwards.
long loadWindow(Edr *doc, Edr_OnDemand *od, const Window &window, int32_t count) {
  // Done once in a pass; Cde_onDemandProcess turns the states back at its end and clears the flag.
  if (!od->statesReset) {
    od->statesReset = 1;
    for (int32_t s = 0; s < count; s++)
      if (Edr_getOnDemandLoadingState(doc, s) == edr_section::kNotLoaded)
        Edr_setOnDemandLoadingState(doc, s, edr_section::kNotWanted);
  }
  for (int32_t s = 0; s < count; s++) {
    if (!window.contains(s)) {
      if (!Edr_getPlaceHolderState(doc, s)) makePlaceholder(doc, s);
      Edr_setOnDemandLoadingState(doc, s, edr_section::kNotWanted);
    } else if (Edr_getOnDemandLoadingState(doc, s) != edr_section::kLoaded) {
      Edr_setOnDemandLoadingState(doc, s, edr_section::kWanted);
    }
  }
  int32_t current;
  {
    // The page is read again because the mutex was released after the window was computed. If it
    // has moved since, restart is set too, and the loop below soon stops for a new window.
    Lock lock(od);
    current = od->currentPage;
  }
  long err = 0;
  // With current at 5 the steps give 5, 6, 4, 7, 3 and so on; numbers outside the window are
  // passed over. Twice count steps reach a distance of count, enough to cover both sides from any
  // current section.
  for (int32_t step = 0; step < 2 * count; step++) {
    // current, current + 1, current - 1, current + 2, current - 2, ...
    int32_t distance = (step + 1) / 2;
    int32_t s = step % 2 == 1 ? current + distance : current - distance;
    if (window.contains(s)) {
      int32_t state = Edr_getOnDemandLoadingState(doc, s);
      if (state == edr_section::kWanted) {
        Edr_setOnDemandLoadingState(doc, s, edr_section::kLoading);
        state = edr_section::kLoading;
      }
      err = fillSection(doc, s, false);
      // A failed section goes back to wanted and the walk stops, leaving the remaining ones for a
      // later pass.
      if (state == edr_section::kLoading)
        Edr_setOnDemandLoadingState(doc, s, err == 0 ? edr_section::kLoaded : edr_section::kWanted);
      if (err != 0) return err;
    }
    Lock lock(od);
    if (od->requests != nullptr) {
      // The request is served first by Cde_onDemandProcess; setting restart makes it return to the
      // unfinished window afterwards.
      od->restart = 1;
      break;
    }
    if (od->restart) break;
  }
  return 0;
}

}  // namespace

long Cde_onDemandCreate(Edr *doc) {
  if (doc == nullptr) return kBadArgument;
  auto *od = static_cast<Edr_OnDemand *>(Pal_Mem_calloc(1, sizeof(Edr_OnDemand)));
  if (od == nullptr) return kNoMemory;
  WenaxContext *ctx = Edr_getWenaxContext(doc);
  long err = Pal_Thread_mutexInit(ctx, &od->mutex);
  if (err == 0) {
    err = Pal_Thread_semaphoreInit(ctx, &od->requestServed, 0, 1);
    // Undoes the one step that succeeded, so that on failure only the memory is left to free.
    if (err != 0) Pal_Thread_doMutexDestroy(&od->mutex);
  }
  if (err != 0) {
    Pal_Mem_free(od);
    return err;
  }
  od->document = doc;
  od->context = ctx;
  od->mode = cde_ondemand::kWindowMode;
  Cde_State *cde = ctx != nullptr ? ctx->loader : nullptr;
  // The window size is copied from the loader's defaults, so later changes to those do not reach
  // this document.
  od->pagesBefore = cde != nullptr ? cde->onDemandPagesBefore : 0;
  od->pagesAfter = cde != nullptr ? cde->onDemandPagesAfter : 0;
  // Makes the first pass load the window around page 0, the value left by calloc, without waiting
  // for a page change.
  od->restart = 1;
  Edr_setCdeOnDemandData(doc, od);
  return 0;
}

// Only sets the flag; a queued request is dropped when serveRequest next reaches it.
void Cde_onDemandShutdownCallbacks(Edr *doc) {
  Edr_OnDemand *od = dataOf(doc);
  if (od == nullptr) return;
  Lock lock(od);
  od->shuttingDown = 1;
}

void Cde_onDemandDestroy(Edr *doc) {
  Edr_OnDemand *od = dataOf(doc);
  if (od == nullptr) return;
  // Requests still queued are freed without calling their callbacks. The list is walked without
  // the mutex, which is itself destroyed below, so the loader and all requesters must be finished
  // with this document.
  for (Cde_PageRequest *r = od->requests; r != nullptr;) {
    Cde_PageRequest *next = r->next;
    Pal_Mem_free(r);
    r = next;
  }
  Pal_Thread_semaphoreDestroy(&od->requestServed);
  Pal_Thread_doMutexDestroy(&od->mutex);
  Pal_Mem_free(od);
  Edr_setCdeOnDemandData(doc, nullptr);
}

Edr_OnDemand *Cde_onDemandAssertShuttingDownTrue(Edr *doc) { return dataOf(doc); }

int32_t Cde_getOnDemandMode(Edr *doc) {
  Edr_OnDemand *od = dataOf(doc);
  if (od == nullptr) return 0;
  Lock lock(od);
  return od->mode;
}

// Works until nothing is left to do: a request goes before a changed window, and both are looked
// up afresh in each round. The mutex is released before any section is filled, so other threads
// can queue requests or move the page meanwhile.
long Cde_onDemandProcess(Edr *doc) {
  Edr_OnDemand *od = dataOf(doc);
  if (od == nullptr || Edr_getAgentContext(doc) == nullptr) return 0;
  int32_t count = Edr_getSectionCount(doc);
  long result = 0;
  for (;;) {
    Lock lock(od);
    Window window = windowOf(od, count);
    long err = 0;
    if (od->requests != nullptr) {
      int32_t wanted = od->requests->section;
      lock.unlock();
      err = serveRequest(doc, od, wanted, window, count);
    } else if (od->restart) {
      // Cleared before the work and under the mutex, so a page change during loadWindow sets it
      // again and causes another round.
      od->restart = 0;
      lock.unlock();
      err = loadWindow(doc, od, window, count);
    } else {
      // Called with the mutex still held, so no request or page change can slip in between finding
      // nothing to do and clearing the activity mark.
      Edr_clearDaActive(doc);
      break;
    }
    // Keeps the first error as the result but goes on with later work. Running out of memory is
    // not reported.
    if (err != 0 && err != kNoMemory) {
      if (result == 0) result = err;
      if (err == kStopped) break;
    }
  }
  if (od->statesReset) {
    for (int32_t s = 0; s < count; s++)
      if (Edr_getOnDemandLoadingState(doc, s) != edr_section::kLoaded)
        Edr_setOnDemandLoadingState(doc, s, edr_section::kNotLoaded);
    od->statesReset = 0;
  }
  return result;
}

long Cde_setPage(Edr *doc, int32_t page) {
  if (doc == nullptr) return kBadArgument;
  Edr_OnDemand *od = dataOf(doc);
  // The loader is started only when the page really changed, and after the mutex is released.
  // Thumbnails are updated in either case, and their result is what the caller gets.
  if (od != nullptr && Edr_getOnDemandLoading(doc)) {
    bool moved = false;
    {
      Lock lock(od);
      if (od->currentPage != page) {
        od->currentPage = page;
        od->restart = 1;
        moved = true;
      }
    }
    if (moved) startLoader(doc);
  }
  const Edr_VisualServices *v = EDR_SERVICE(visual);
  return v != nullptr && v->updateThumbnailsForPage != nullptr ? v->updateThumbnailsForPage(doc, page) : 0;
}

int32_t Cde_getSelectedPage(Edr *doc) {
  Edr_OnDemand *od = dataOf(doc);
  if (od == nullptr || !Edr_getOnDemandLoading(doc)) return 0;
  Lock lock(od);
  return od->currentPage;
}

long Cde_setPageOnDemandParams(Edr *doc, int32_t before, int32_t after) {
  Edr_OnDemand *od = dataOf(doc);
  if (od == nullptr) return 0;
  bool changed = false;
  {
    Lock lock(od);
    // A new window on either side is a new window.
    if (od->pagesBefore != before || od->pagesAfter != after) {
      od->pagesBefore = before;
      od->pagesAfter = after;
      changed = true;
    }
  }
  // The new sizes are stored even when on-demand loading is off; only the restart is left out, and
  // they apply once a window is next computed.
  if (!changed || !Edr_getOnDemandLoading(doc)) return 0;
  {
    Lock lock(od);
    od->restart = 1;
  }
  return startLoader(doc);
}

void Cde_setPageOnDemandDefaultParams(WenaxContext *holder, int32_t before, int32_t after) {
  Cde_State *cde = holder != nullptr ? holder->loader : nullptr;
  if (cde == nullptr) return;
  pal::MutexGuard lock(&cde->mutex);
  cde->onDemandPagesBefore = before;
  cde->onDemandPagesAfter = after;
}

long Cde_requestPageBegin(Edr *doc, Cde_PageRequestFn callback, void *userData, int32_t section,
                          Cde_PageRequest **request, int *queued) {
  if (request != nullptr) *request = nullptr;
  if (queued != nullptr) *queued = 0;
  Edr_OnDemand *od = dataOf(doc);
  // Returns 0 with *queued at 0 when loading is not on demand, so callers look at queued to learn
  // whether the callback will come.
  if (od == nullptr || !Edr_getOnDemandLoading(doc)) return 0;
  if (callback == nullptr) return kBadArgument;
  auto *r = static_cast<Cde_PageRequest *>(Pal_Mem_calloc(1, sizeof(Cde_PageRequest)));
  if (r == nullptr) return kNoMemory;
  r->section = section;
  r->callback = callback;
  r->userData = userData;
  bool wasEmpty;
  {
    Lock lock(od);
    Cde_PageRequest **link = &od->requests;
    // New requests go to the tail and are served in order. A queue that already had entries has
    // had its loader started by the first of them, so only the change from empty to filled starts
    // one.
    wasEmpty = *link == nullptr;
    while (*link != nullptr) link = &(*link)->next;
    *link = r;
  }
  if (request != nullptr) *request = r;
  if (queued != nullptr) *queued = 1;
  if (wasEmpty) startLoader(doc);
  return 0;
}

void Cde_requestPageEnd(Edr *doc, Cde_PageRequest *request) {
  Edr_OnDemand *od = dataOf(doc);
  if (od == nullptr || request == nullptr || !Edr_getOnDemandLoading(doc)) return;
  bool signal = false;
  {
    Lock lock(od);
    for (Cde_PageRequest **link = &od->requests; *link != nullptr; link = &(*link)->next) {
      // Only the address is compared until a match is found, so a request that has already been
      // dropped from the queue is not dereferenced.
      if (*link != request) continue;
      // The loader waits only for the head request after handing it over. Ending one that is
      // further back or not yet served must not signal, or a later wait would return too early.
      signal = link == &od->requests && request->served;
      *link = request->next;
      Pal_Mem_free(request);
      break;
    }
  }
  if (signal) Pal_Thread_semaphoreSignal(&od->requestServed);
}
