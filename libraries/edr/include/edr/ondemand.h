// Page-on-demand loading: documents whose agent translates one section at a time keep only a window of
// sections around the current page loaded, filled in the order current, next, previous, next but one...;
// single pages asked for (by search) are served first. The passes run in the document's "docTranslate" job,
// started again with no URL whenever the current page, the window or the request list changes.
#pragma once

#include <cstdint>

#include "edr/edr.h"
#include "pal/thread.h"

struct WenaxContext;
struct Cde_PageRequest;

// Called by the loading pass when the requested section is ready; the request stays served until the
// requester ends it with Cde_requestPageEnd.
typedef void (*Cde_PageRequestFn)(void *userData, Cde_PageRequest *request, int32_t section);

struct Cde_PageRequest {
  int32_t served;
  int32_t section;
  Cde_PageRequestFn callback;
  void *userData;
  Cde_PageRequest *next;
};

namespace cde_ondemand {
constexpr int32_t kWindowMode = 2;
}  // namespace cde_ondemand

struct Edr_OnDemand {
  Edr *document;
  WenaxContext *context;
  Pal_Mutex mutex;  // guards every field below
  Pal_Semaphore requestServed;
  int32_t mode;
  int32_t statesReset;
  int32_t shuttingDown;
  int32_t currentPage;
  int32_t pagesBefore;
  int32_t pagesAfter;
  int32_t restart;
  Cde_PageRequest *requests;
};

long Cde_onDemandCreate(Edr *document);
void Cde_onDemandShutdownCallbacks(Edr *document);
void Cde_onDemandDestroy(Edr *document);
Edr_OnDemand *Cde_onDemandAssertShuttingDownTrue(Edr *document);
int32_t Cde_getOnDemandMode(Edr *document);
// The loading pass; the first error other than out of memory, else 0.
long Cde_onDemandProcess(Edr *document);
long Cde_setPage(Edr *document, int32_t page);
int32_t Cde_getSelectedPage(Edr *document);
long Cde_setPageOnDemandParams(Edr *document, int32_t before, int32_t after);
void Cde_setPageOnDemandDefaultParams(WenaxContext *contextHolder, int32_t before, int32_t after);
long Cde_requestPageBegin(Edr *document, Cde_PageRequestFn callback, void *userData, int32_t section,
                          Cde_PageRequest **request, int *queued);
void Cde_requestPageEnd(Edr *document, Cde_PageRequest *request);
