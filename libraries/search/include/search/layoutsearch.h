// Text search over laid-out pages: a search started with a text, a start page and a start point finds one
// match per step forward or backward in reading order, once round the document; matches are marked in the
// search colours, optionally all kept in a list, and survive relayouts through their model positions. The
// thirteen operations that take the document's locks and run a step on a worker fill the page store's search
// table.
#pragma once

#include <atomic>
#include <cstdint>

#include "layoutstore/search.h"
#include "search/extract.h"
#include "search/positions.h"
#include "wasp/types.h"

struct Edr;
struct Edr_VisualData;
struct Worker_Job;
struct Layout_SearchState;

namespace layout_search {
constexpr uint32_t kMatchCase = 1;
constexpr uint32_t kList = 2;
constexpr uint32_t kPageByPage = 4;      // only while the document is loaded on demand
constexpr uint32_t kStopWhereBegun = 8;  // page by page: stop at the start once every page was searched
constexpr long kNoMemory = 1;
constexpr long kObjectGone = 1547;
constexpr long kNotOnPage = 4107;
constexpr long kEmptyText = 4108;
constexpr long kNoSearch = 4109;
constexpr long kNoResult = 4110;
constexpr long kFlowMode = 4111;
constexpr long kShutdown = 51;
constexpr int32_t kPanAndZoomFlow = 3;
constexpr int32_t kDocTypePdf = 325;
constexpr int32_t kInfoSelected = 26;  // information event posted once stopping selected the match

// Report status.
enum Status : int32_t {
  kStatusWrapped = 0,
  kStatusFound = 1,
  kStatusStartOfDocument = 2,
  kStatusEndOfDocument = 3,
  kStatusProgress = 4,
  kStatusNothing = 5,
  kStatusShutdown = 6,
  kStatusNextPage = 7,
};
// Wrap state.
enum Wrap : int32_t { kNotWrapped = 0, kAfterStart = 1, kEndReached = 2, kWrappedBeforeStart = 3, kShutDown = 4 };
// Start modes and stop modes.
enum StartMode : int32_t { kFromBeginning = 0, kAfterMatch = 1, kFromStartPoint = 2, kFromGotoPage = 3, kResume = 4 };
enum StopMode : int32_t { kStopNone = 0, kStopAtMatchEnd = 1, kStopAtStartPoint = 2, kStopBeforeGotoPage = 3 };
}  // namespace layout_search

// What a result callback receives; zero-filled before its fields are set.
struct Layout_SearchReport {
  int32_t index;
  int32_t status;
  BoundingBox bounds;
  int32_t pageIndex;
  int32_t minScale;  // 16.16
  int32_t maxScale;  // 16.16
};

typedef long (*Layout_SearchCallback)(void *user, int32_t direction, const Layout_SearchReport *report);

// The page-by-page state.
struct Layout_SplSearch {
  int32_t currentPage;
  int32_t startPage;
  int32_t stopPoint[2];
  int32_t lastMatchPage;  // -1 at the start
};

// The results of a listing search in the order found.
struct Layout_SearchList {
  Layout_SearchResult **items;
  int32_t count;
  int32_t capacity;
};

// One running search.
struct Layout_SearchState {
  Edr_VisualData *record;
  Edr *document;
  Layout_ExtractState *extract;
  int32_t found;
  int32_t wrap;
  int32_t startPoint[2];
  int32_t startPage;
  int32_t direction;  // of the last step: 0 forward, 1 backward, 2 snap
  int32_t lastProgressPage;
  int32_t gotoRequest;
  int32_t gotoPage;
  Layout_TextPosition matchStart;
  Layout_TextPosition matchEnd;
  Layout_TextPosition candidate;
  Edr_Layout_StaticObject *lastRun;
  Layout_SearchList *list;
  int32_t listed;
  Layout_SearchResult *current;
  Layout_SearchResult *building;
  int32_t listIndex;  // -1 at the start
  Layout_TextPosition scan;
  int32_t done;
  int32_t truncated;
  int32_t matched;
  int32_t extraUnit;
  int32_t startMode;
  int32_t stopMode;
  int32_t continuation;
  int32_t pastStop;
  int32_t startReached;
  const char16_t *fullText;
  int64_t fullLength;
  Layout_CellState cells;
  Layout_CellState savedCells;
  // The worker's part.
  Edr *workerDocument;
  int32_t workerDirection;
  void *user;
  Layout_SearchCallback result;
  Edr_Layout_SearchClaimFn claim;
  Edr_Layout_SearchReleaseFn release;
  std::atomic<Worker_Job *> job;
  Layout_SplSearch *spl;
  Layout_TextPosition resumeAt;
  int32_t resume;
  const char *locale;
  int32_t snapping;
  int32_t stopSet;
  int32_t stopPage;
  int32_t stopPoint[2];
  int32_t containerChanges;
  DisplayCont *lastContainer;
  int32_t walkStarted;
  int32_t pageIndex;  // of the page being scanned
};

// The search itself; the caller holds the document and visual-data read locks.
long Layout_searchStart(Edr *document, const char16_t *text, int32_t startPage, const int32_t startPoint[2],
                        int32_t minSize, int32_t maxSize, uint32_t flags);
long Layout_searchResume(Edr *document, int32_t startPage, const int32_t startPoint[2]);
long Layout_searchForward(Edr *document, Layout_SearchCallback callback, void *user);
long Layout_searchBack(Edr *document, Layout_SearchCallback callback, void *user);
long Layout_searchSnapToResult(Edr *document, Layout_SearchCallback callback, void *user);
// Unmarks every page and ends the search; the current result goes to the caller when asked for.
void Layout_searchCancel(Edr *document, Layout_SearchResult **current);
void Layout_searchDestroy(Edr_VisualData *visualData);
int Edr_Layout_searchIsActive(Edr *document);
long Layout_searchGotoPage(Edr *document, int32_t page);
int Layout_searchSetStopPosition(Edr *document, int32_t page, const int32_t point[2]);
long Layout_splSearchInit(Layout_SearchState *state, int32_t page, const int32_t point[2]);
void Layout_splSearchFinalise(Layout_SearchState *state);
int32_t Layout_splSearchGetCurrentPage(const Layout_SearchState *state);
void Layout_splSearchSetCurrentPage(Edr *document, int32_t page);
void Layout_splSearchHandleResult(Layout_SearchState *state, Layout_SearchReport *report, int32_t direction);
// The zoom scales of a match: size * 65536 / the match's text size, unsigned; 0 and 0x7FFFFFFF for a zero size.
void Layout_searchScales(uint32_t minSize, uint32_t maxSize, uint32_t smallest, uint32_t largest, int32_t *minScale,
                         int32_t *maxScale);

// Queries on the results.
long Layout_searchRestoreHighlight(Edr *document);
long Layout_searchGetResultInfo(Edr *document, int32_t index, Layout_SearchReport *report);
long Layout_searchSetCurrentListResult(Edr *document, int32_t index);
long Layout_searchGetText(Edr *document, int32_t index, int32_t before, int32_t after, char16_t **text,
                          int32_t *matchStart);

// The locking operations that fill the page store's search table, and the hook that selects a match when
// a search stops with "SearchToSelection" 1 (0 when selected); until one is installed stopping only unmarks.
typedef long (*Layout_SearchSelectFn)(Edr *document, const Layout_ModelPosition *start,
                                      const Layout_ModelPosition *end);
void Layout_Search_installSelect(Layout_SearchSelectFn select);
const Edr_Layout_SearchVTable *Layout_Search_operations(void);
