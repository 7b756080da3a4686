// The search over laid-out pages as the page store offers it: thirteen document operations that reach the
// search engine only through the operation table kept in the engine context, so that the store needs
// nothing of the engine. The table is installed on first use by Edr_Layout_searchInit; until then, and for
// a slot the engine left empty, each operation answers as if the build had no search.
#pragma once

#include <cstdint>

#include "wasp/types.h"

struct WenaxContext;
struct Edr;
struct Layout_SearchReport;

namespace edr_search {
constexpr long kNoMemory = 1;
constexpr long kNoSearch = 4109;  // no search support: no document, context, table or slot
}  // namespace edr_search

// What a search step reports a result through, and how it claims and gives back a page loaded on demand
// (a non-zero claim skips the step).
typedef long (*Edr_Layout_SearchResultFn)(void *user, int32_t direction, const Layout_SearchReport *report);
typedef int (*Edr_Layout_SearchClaimFn)(void *user, int32_t page, void **token);
typedef void (*Edr_Layout_SearchReleaseFn)(void *user, void *token);

// The search engine's operations, in slot order. Every operation takes the document first; the values
// after it are the engine's own and are passed through unchanged.
struct Edr_Layout_SearchVTable {
  // Search text, start page, start position, two 16.16 values and the search flags (bit 0 the case
  // handling of the comparison, bit 1 keep a list of results, bit 2 page by page while pages load on demand).
  long (*start)(Edr *doc, const char16_t *text, int32_t startPage, const int32_t startPosition[2], int32_t value1,
                int32_t value2, uint32_t flags);
  void (*destroy)(Edr *doc);
  // Direction 0 forward, 1 backward, 2 to the current result.
  long (*execute)(Edr *doc, int32_t direction, void *user, Edr_Layout_SearchResultFn result,
                  Edr_Layout_SearchClaimFn claim, Edr_Layout_SearchReleaseFn release);
  void (*stop)(Edr *doc);
  long (*resume)(Edr *doc, int32_t value1, int32_t value2, int32_t value3, int32_t value4, int32_t value5);
  int (*inProgress)(Edr *doc);
  long (*gotoPage)(Edr *doc, int32_t page, int32_t value1, int32_t value2, int32_t value3, int32_t value4);
  void (*restoreHighlight)(Edr *doc);
  long (*getResultInfo)(Edr *doc, int32_t result, int32_t *page, BoundingBox *box, int32_t *start, int32_t *end);
  long (*setCurrentListResult)(Edr *doc, int32_t result, int32_t value1, int32_t value2, int32_t value3,
                               int32_t value4);
  long (*getText)(Edr *doc, int32_t result, int32_t before, int32_t after, char16_t **text, int32_t *length);
  void (*setCurrentPage)(Edr *doc, int32_t page, int32_t value1, int32_t value2, int32_t value3, int32_t value4);
  long (*setStopPosition)(Edr *doc, int32_t position, int32_t value1, int32_t value2);
};

// The context's slot holds the installed table.
struct LayoutSearch_State {
  Edr_Layout_SearchVTable operations;
};

// The search engine's own operations, which its start-up gives here once for every engine of the process;
// a table installed later copies them. None leaves every slot empty.
void Edr_Layout_installSearchOperations(const Edr_Layout_SearchVTable *operations);

// Installs the context's table once: 0 for no context or a table already there, 1 when it cannot be
// allocated (a later call tries again). Concurrent first calls install one table between them.
long Edr_Layout_searchInit(WenaxContext *ctx);
// Frees the context's table at engine tear-down; none is ignored.
void Edr_Layout_searchFinalise(WenaxContext *ctx);
// The context's table, none until installed.
const Edr_Layout_SearchVTable *Edr_Layout_searchTable(WenaxContext *ctx);

// The wrappers: each calls its slot with its arguments unchanged, or without one answers 4109 (the
// operations that report errors), 0 (searchInProgress, searchSetStopPosition) or nothing.
long Edr_Layout_searchStart(Edr *doc, const char16_t *text, int32_t startPage, const int32_t startPosition[2],
                            int32_t value1, int32_t value2, uint32_t flags);
void Edr_Layout_searchDestroy(Edr *doc);
long Edr_Layout_search(Edr *doc, int32_t direction, void *user, Edr_Layout_SearchResultFn result,
                       Edr_Layout_SearchClaimFn claim, Edr_Layout_SearchReleaseFn release);
void Edr_Layout_searchStop(Edr *doc);
long Edr_Layout_searchResume(Edr *doc, int32_t value1, int32_t value2, int32_t value3, int32_t value4, int32_t value5);
int Edr_Layout_searchInProgress(Edr *doc);
long Edr_Layout_searchGotoPage(Edr *doc, int32_t page, int32_t value1, int32_t value2, int32_t value3, int32_t value4);
void Edr_Layout_searchRestoreHighlight(Edr *doc);
long Edr_Layout_searchGetResultInfo(Edr *doc, int32_t result, int32_t *page, BoundingBox *box, int32_t *start,
                                    int32_t *end);
long Edr_Layout_searchSetCurrentListResult(Edr *doc, int32_t result, int32_t value1, int32_t value2, int32_t value3,
                                           int32_t value4);
long Edr_Layout_searchGetText(Edr *doc, int32_t result, int32_t before, int32_t after, char16_t **text,
                              int32_t *length);
void Edr_Layout_splSearchSetCurrentPage(Edr *doc, int32_t page, int32_t value1, int32_t value2, int32_t value3,
                                        int32_t value4);
long Edr_Layout_searchSetStopPosition(Edr *doc, int32_t position, int32_t value1, int32_t value2);
