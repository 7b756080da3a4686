// The page store's search operations: the context's operation table, installed once, and the wrappers that
// call its slots.
#include "layoutstore/search.h"

#include <atomic>
#include <mutex>

#include "edr/edr.h"
#include "pal/context.h"
#include "pal/mem.h"

namespace {

// Holds the caller's pointer, not a copy, so the table must outlive every Edr_Layout_searchInit
// that may read it.
std::atomic<const Edr_Layout_SearchVTable *> engineOperations{nullptr};
// Guards the installation, so that two first searches at once make one table and neither reads it half
// filled.
std::mutex installMutex;

// The field is a plain pointer, read here through atomic_ref. The acquire load pairs with the
// release store in Edr_Layout_searchInit, so a thread that sees the state also sees its operations
// filled in, without taking installMutex.
LayoutSearch_State *stateOf(WenaxContext *ctx) {
  return std::atomic_ref<LayoutSearch_State *>(ctx->layoutSearch).load(std::memory_order_acquire);
}

// Null for a null document, a document without a context, or a context whose search state is not
// set up or already finalised. The result points into that state, which Edr_Layout_searchFinalise
// frees, so it must not be kept or used past that call.
const Edr_Layout_SearchVTable *tableOf(Edr *doc) {
  WenaxContext *ctx = doc != nullptr ? Edr_getWenaxContext(doc) : nullptr;
  if (ctx == nullptr) return nullptr;
  LayoutSearch_State *s = stateOf(ctx);
  return s != nullptr ? &s->operations : nullptr;
}

}  // namespace

// Reaches only contexts initialised afterwards: each one copies the table in
// Edr_Layout_searchInit, and later changes here leave those copies as they are.
void Edr_Layout_installSearchOperations(const Edr_Layout_SearchVTable *operations) {
  engineOperations.store(operations, std::memory_order_release);
}

// Repeated calls are harmless to the first table: once a state exists, this returns 0 and leaves
// it alone. A null context also gives 0, so the only failure reported is kNoMemory.
long Edr_Layout_searchInit(WenaxContext *ctx) {
  if (ctx == nullptr) return 0;
  std::lock_guard<std::mutex> lock(installMutex);
  if (stateOf(ctx) != nullptr) return 0;
  auto *s = static_cast<LayoutSearch_State *>(Pal_Mem_calloc(1, sizeof(LayoutSearch_State)));
  if (s == nullptr) return edr_search::kNoMemory;
  // With no engine table installed, the slots stay zero from the calloc. The context still has a
  // table, but the wrappers find each slot null and give their fallback answer.
  if (const Edr_Layout_SearchVTable *ops = engineOperations.load(std::memory_order_acquire)) s->operations = *ops;
  // Published last, because stateOf reads without the lock and must not meet a state whose
  // operations are still being copied.
  std::atomic_ref<LayoutSearch_State *>(ctx->layoutSearch).store(s, std::memory_order_release);
  return 0;
}

// The pointer is swapped for null before the memory is freed, so a later lookup finds no table and
// a later Edr_Layout_searchInit can build a new one. Wrapper calls already running do not take
// installMutex, so they must have finished by now.
void Edr_Layout_searchFinalise(WenaxContext *ctx) {
  if (ctx == nullptr) return;
  std::lock_guard<std::mutex> lock(installMutex);
  LayoutSearch_State *s = std::atomic_ref<LayoutSearch_State *>(ctx->layoutSearch).exchange(nullptr);
  Pal_Mem_free(s);
}

// A table that is returned may still have null slots, so test a slot before calling it.
const Edr_Layout_SearchVTable *Edr_Layout_searchTable(WenaxContext *ctx) {
  if (ctx == nullptr) return nullptr;
  LayoutSearch_State *s = stateOf(ctx);
  return s != nullptr ? &s->operations : nullptr;
}

// Sets the pattern for the wrappers below: look up the table, test the one slot needed, and pass
// the arguments on unchanged. kNoSearch covers both a missing table and an empty slot, and any
// other result comes from the engine.
long Edr_Layout_searchStart(Edr *doc, const char16_t *text, int32_t startPage, const int32_t startPosition[2],
                            int32_t value1, int32_t value2, uint32_t flags) {
  const Edr_Layout_SearchVTable *t = tableOf(doc);
  if (t == nullptr || t->start == nullptr) return edr_search::kNoSearch;
  return t->start(doc, text, startPage, startPosition, value1, value2, flags);
}

// Having no result to return, this does nothing when the table or the slot is missing, as do the
// other void wrappers.
void Edr_Layout_searchDestroy(Edr *doc) {
  const Edr_Layout_SearchVTable *t = tableOf(doc);
  if (t != nullptr && t->destroy != nullptr) t->destroy(doc);
}

long Edr_Layout_search(Edr *doc, int32_t direction, void *user, Edr_Layout_SearchResultFn result,
                       Edr_Layout_SearchClaimFn claim, Edr_Layout_SearchReleaseFn release) {
  const Edr_Layout_SearchVTable *t = tableOf(doc);
  if (t == nullptr || t->execute == nullptr) return edr_search::kNoSearch;
  return t->execute(doc, direction, user, result, claim, release);
}

void Edr_Layout_searchStop(Edr *doc) {
  const Edr_Layout_SearchVTable *t = tableOf(doc);
  if (t != nullptr && t->stop != nullptr) t->stop(doc);
}

long Edr_Layout_searchResume(Edr *doc, int32_t value1, int32_t value2, int32_t value3, int32_t value4, int32_t value5) {
  const Edr_Layout_SearchVTable *t = tableOf(doc);
  if (t == nullptr || t->resume == nullptr) return edr_search::kNoSearch;
  return t->resume(doc, value1, value2, value3, value4, value5);
}

// A missing table or slot reads as 0, the same as no search running.
int Edr_Layout_searchInProgress(Edr *doc) {
  const Edr_Layout_SearchVTable *t = tableOf(doc);
  if (t == nullptr || t->inProgress == nullptr) return 0;
  return t->inProgress(doc);
}

long Edr_Layout_searchGotoPage(Edr *doc, int32_t page, int32_t value1, int32_t value2, int32_t value3, int32_t value4) {
  const Edr_Layout_SearchVTable *t = tableOf(doc);
  if (t == nullptr || t->gotoPage == nullptr) return edr_search::kNoSearch;
  return t->gotoPage(doc, page, value1, value2, value3, value4);
}

void Edr_Layout_searchRestoreHighlight(Edr *doc) {
  const Edr_Layout_SearchVTable *t = tableOf(doc);
  if (t != nullptr && t->restoreHighlight != nullptr) t->restoreHighlight(doc);
}

// When kNoSearch comes back from this wrapper, page, box, start and end have not been written.
long Edr_Layout_searchGetResultInfo(Edr *doc, int32_t result, int32_t *page, BoundingBox *box, int32_t *start,
                                    int32_t *end) {
  const Edr_Layout_SearchVTable *t = tableOf(doc);
  if (t == nullptr || t->getResultInfo == nullptr) return edr_search::kNoSearch;
  return t->getResultInfo(doc, result, page, box, start, end);
}

long Edr_Layout_searchSetCurrentListResult(Edr *doc, int32_t result, int32_t value1, int32_t value2, int32_t value3,
                                           int32_t value4) {
  const Edr_Layout_SearchVTable *t = tableOf(doc);
  if (t == nullptr || t->setCurrentListResult == nullptr) return edr_search::kNoSearch;
  return t->setCurrentListResult(doc, result, value1, value2, value3, value4);
}

// The kNoSearch path leaves text and length untouched, so set them beforehand if they are read
// regardless of the result.
long Edr_Layout_searchGetText(Edr *doc, int32_t result, int32_t before, int32_t after, char16_t **text,
                              int32_t *length) {
  const Edr_Layout_SearchVTable *t = tableOf(doc);
  if (t == nullptr || t->getText == nullptr) return edr_search::kNoSearch;
  return t->getText(doc, result, before, after, text, length);
}

void Edr_Layout_splSearchSetCurrentPage(Edr *doc, int32_t page, int32_t value1, int32_t value2, int32_t value3,
                                        int32_t value4) {
  const Edr_Layout_SearchVTable *t = tableOf(doc);
  if (t != nullptr && t->setCurrentPage != nullptr) t->setCurrentPage(doc, page, value1, value2, value3, value4);
}

// Unlike the other wrappers that return long, a missing slot gives 0 and not kNoSearch, so the
// caller cannot tell that no stop position was set.
long Edr_Layout_searchSetStopPosition(Edr *doc, int32_t position, int32_t value1, int32_t value2) {
  const Edr_Layout_SearchVTable *t = tableOf(doc);
  if (t == nullptr || t->setStopPosition == nullptr) return 0;
  return t->setStopPosition(doc, position, value1, value2);
}
