// The search driver of the library API: it binds one document, starts a text search in the document's
// laid-out pages, steps it forwards or backwards and hands each result to a callback, asking for the pages a
// search of a page-on-demand document needs.
//
// The text search over laid-out pages and the selection are reached through a table of operations that
// their providers install; without it a setup fails with 4109 and a step does nothing.
#pragma once

#include <cstdint>

#include "pal/thread.h"

struct WenaxContext;
struct Edr;
struct CdeSearch;

// What the layout search calls back during a step. The poster receives each result: its kind, the page
// word, its number and the step's direction. The claim makes a page available before it is searched (0, or
// an error that ends the step) and the release gives it back.
typedef void (*CdeSearch_PostFn)(CdeSearch *driver, int32_t kind, int32_t page, int32_t result, int32_t direction);
typedef long (*CdeSearch_ClaimFn)(CdeSearch *driver, int32_t page, void **claim);
typedef void (*CdeSearch_ReleaseFn)(CdeSearch *driver, void *claim);

struct CdeSearch_LayoutOps {
  // Makes sure the layout search operations exist in the engine context; 1 out of memory.
  long (*searchInit)(WenaxContext *context);
  // 1 when the document's visual data hold a search state; the caller holds the read locks.
  int (*searchIsActive)(Edr *document);
  // flags: bit 0 the case handling, bit 1 keep a list of results, bits 2 and 3 page by page on demand.
  long (*searchStart)(Edr *document, const char16_t *pattern, int32_t startPage, const int32_t startPosition[2],
                      int32_t x, int32_t y, uint32_t flags);
  long (*search)(Edr *document, int32_t direction, CdeSearch *driver, CdeSearch_PostFn post, CdeSearch_ClaimFn claim,
                 CdeSearch_ReleaseFn release);
  void (*searchStop)(Edr *document);
  long (*setCurrentListResult)(Edr *document, int32_t result, int32_t value1, int32_t value2, int32_t value3,
                               int32_t value4);
  long (*getResultInfo)(Edr *document, int32_t result, int32_t *page, int32_t box[4], int32_t *start, int32_t *end);
  long (*getText)(Edr *document, int32_t result, int32_t before, int32_t after, char16_t **text, int32_t *length);
  // Clears the document's selection.
  long (*selectionClear)(Edr *document);
};
// Installed at start-up by the provider of the layout search, removed (NULL) at shut-down.
void CdeSearch_installLayoutOps(const CdeSearch_LayoutOps *ops);
// The operations over the page store's search wrappers (layoutstore/search.h); the selection clear is empty.
const CdeSearch_LayoutOps *CdeSearch_layoutStoreOps(void);

// (user data, driver, status, 0, the result's page word, the result's number, direction).
typedef void (*CdeSearch_ResultFn)(void *userData, CdeSearch *driver, int32_t status, int32_t zero, int32_t page,
                                   int32_t result, int32_t direction);

struct CdeSearch {
  WenaxContext *context;
  CdeSearch_ResultFn callback;
  void *userData;
  Edr *document;  // a strong reference, or none
  int32_t optionFlag;
  int32_t contextBefore;
  int32_t contextAfter;
  int32_t pageOnDemand;  // 1 when the search asks for pages
  Pal_Semaphore pageReady;
};

// The result status of a layout search's result kind: 1 and 5 give 0 (a result is available), 2, 3, 6 and
// 7 themselves, 4 gives 5, any other kind 1.
int32_t CdeSearch_statusOfKind(int32_t kind);

long CdeSearch_create(WenaxContext *context, CdeSearch_ResultFn callback, void *userData, CdeSearch **out);
void CdeSearch_destroy(CdeSearch *driver);
void CdeSearch_clear(CdeSearch *driver);
int CdeSearch_isUsable(CdeSearch *driver);
long CdeSearch_setup(CdeSearch *driver, Edr *document, const char16_t *pattern, int caseFlag, int32_t x, int32_t y,
                     int optionFlag, int32_t ignored, int32_t contextBefore, int32_t contextAfter, int32_t startPage,
                     const int32_t startPosition[2]);
long CdeSearch_search(CdeSearch *driver, int32_t direction);
void CdeSearch_cancel(CdeSearch *driver);
long CdeSearch_setCurrentListResult(CdeSearch *driver, int32_t result, int32_t value1, int32_t value2, int32_t value3,
                                    int32_t value4);
long CdeSearch_getResultInfo(CdeSearch *driver, int32_t result, int32_t *page, int32_t box[4], int32_t *start,
                             int32_t *end);
long CdeSearch_getResultText(CdeSearch *driver, int32_t result, char16_t **text, int32_t *length);
