// Documents of the library API: loading on the engine's worker, the engine's error and information events,
// the page count that a caller can wait for, passwords asked for during the load, aborting and destroying.
#include <cstring>
#include <strings.h>

#include "api/tavelo.h"
#include "edr/cde.h"
#include "edr/docprops.h"
#include "edr/doctracker.h"
#include "edr/edr.h"
#include "edr/events.h"
#include "edr/save.h"
#include "fs/file.h"
#include "fs/filepath.h"
#include "pal/context.h"
#include "pal/debug.h"
#include "pal/event.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/ustr.h"
#include "tavelo_internal.h"
#include "tavelo_services.h"
#include "text/uconv.h"
#include "text/utf8.h"
#include "url/url.h"

namespace {

constexpr long kNoMemory = 1;
constexpr long kBadArgument = 16;
constexpr long kNotFound = 19;
constexpr long kMissingPart = -1;
constexpr uint32_t kTextOutputAccess = 20;  // truncate, random access
constexpr int32_t kLoadFlags = 1;

// The error levels that the engine does not report to the caller.
constexpr int32_t kFirstQuietLevel = 18;
// Both ends are included, so 18 to 22 stay quiet. The range fits exactly between the load-ending
// levels 17 and 23 of endsLoad; widening it would make handleErrorEvent return before it marks a
// load as failed, leaving a page-count waiter asleep.
constexpr int32_t kLastQuietLevel = 22;

// Information codes the document reacts to.
constexpr int32_t kInfoPageAdded = 1;
constexpr int32_t kInfoPagesChanged = 2;
constexpr int32_t kInfoDestroyed = 3;
constexpr int32_t kInfoLayoutUpdated = 13;
constexpr int32_t kInfoSelectionMoved = 14;
constexpr int32_t kInfoPageSizes = 16;
constexpr int32_t kInfoLayoutComplete = 17;
constexpr int32_t kInfoLayoutCompleteFailed = 18;
constexpr int32_t kInfoEdited = 43;

// The error levels with which the document model itself takes a load to have failed.
bool endsLoad(int32_t level) { return (level >= 0 && level <= 6) || level == 17 || level == 23; }

// Holds the document's status mutex until the enclosing block ends. The mutex must already have
// been made, so code that can meet a half-built document tests statusMutexMade first.
class StatusLock {
 public:
  explicit StatusLock(TaveloDoc *doc) : guard_(&doc->statusMutex) {}

 private:
  pal::MutexGuard guard_;
};

// Clears the text together with its terminator before freeing it: 8 characters mean 9 * 2 = 18
// bytes. explicit_bzero is used because a plain memset just before a free may be optimised away.
void wipePassword(char16_t *password) {
  if (password == nullptr) return;
  explicit_bzero(password, (ustrlen(password) + 1) * sizeof(char16_t));
  Pal_Mem_free(password);
}

// Handlers are registered per event type, not per document, so each one sees the events of other
// documents too and must filter them here. The comparison uses the address kept in identity, which
// stays usable after doc->edr is cleared.
bool concernsThis(const TaveloDoc *doc, const Edr_WeakRef *subject) {
  return subject != nullptr && Edr_WeakRef_compareEdr(subject, doc->identity) != 0;
}

// Counts the pages of the document the event names and stores the count; false when there is no count.
bool refreshPageCount(TaveloDoc *doc, Edr_WeakRef *subject, int *count, int *complete) {
  Edr *edr = nullptr;
  // This yields a reference of its own, which keeps the document alive during the count and is
  // given back by the Edr_destroy below. Null means that the document has already gone.
  Edr_WeakRef_getEdr(subject, &edr);
  if (edr == nullptr) return false;
  {
    // The lock is dropped again before the service is called, so counting does not hold up other
    // users of the status fields. It is taken a second time to store the result.
    StatusLock lock(doc);
    *count = doc->pageCount;
  }
  const Tavelo_Services *s = Tavelo_Services_get();
  long err = s != nullptr && s->countPages != nullptr ? s->countPages(edr, count) : kNotFound;
  Edr_destroy(edr);
  if (err != 0) return false;
  StatusLock lock(doc);
  doc->pageCount = *count;
  *complete = doc->layoutCompleteFlag;
  return true;
}

// Wakes a waiter of TaveloDoc_getNumPages, which tests again whether it may return.
void wakePageCountWaiter(TaveloDoc *doc) { Pal_Thread_semaphoreSignal(&doc->pageCountSemaphore); }

// Records the error, tells the caller, and ends the page-count wait if the load cannot go on. The
// caller receives level + 1: level 6 is reported as 7 and also ends the load, while level 7 is
// reported as 8 and does not.
void handleErrorEvent(WenaxContext *, Event_Record *event, void *data, int32_t *) {
  auto *doc = static_cast<TaveloDoc *>(data);
  const auto *payload = static_cast<const Edr_Event_Error *>(event->data);
  if (payload == nullptr || !concernsThis(doc, payload->document)) return;
  if (payload->level >= kFirstQuietLevel && payload->level <= kLastQuietLevel) return;
  int error = payload->level + 1;
  TaveloDoc_ErrorFn callback;
  void *userData;
  {
    // Callback and user data are copied under the mutex but called after its release, so the
    // callback may itself use functions that take the mutex, such as TaveloDoc_abortLoad.
    StatusLock lock(doc);
    doc->lastError = error;
    callback = doc->error;
    userData = doc->userData;
  }
  Debug_printf("QZDoc error: %x, %x [%S]\n", error, static_cast<unsigned>(payload->code),
               payload->message != nullptr ? payload->message : u"");
  if (callback != nullptr) callback(userData, error, static_cast<int>(payload->code));
  // The test takes the raw level, not the reported error, which is one higher.
  if (!endsLoad(payload->level)) return;
  // A load that ended in an error lays nothing out: the waiter must not wait for it. The failure is made
  // known only once the callback has run, so that a waiter returning on it finds what the callback kept.
  {
    StatusLock lock(doc);
    doc->loadFailed = 1;
  }
  wakePageCountWaiter(doc);
}

void handleInformationEvent(WenaxContext *, Event_Record *event, void *data, int32_t *) {
  auto *doc = static_cast<TaveloDoc *>(data);
  const auto *payload = static_cast<const Edr_Event_Information *>(event->data);
  if (payload == nullptr || !concernsThis(doc, payload->document)) return;
  switch (payload->code) {
    case kInfoPageAdded:
    case kInfoPagesChanged: {
      int count = 0, complete = 0;
      // The caller hears of progress only when a fresh count was obtained. A failed count leaves
      // the stored number as it was and passes silently.
      if (refreshPageCount(doc, payload->document, &count, &complete) && doc->progress != nullptr)
        doc->progress(doc->userData, count, complete ? 1 : 0);
      break;
    }
    case kInfoDestroyed: {
      int32_t id;
      WenaxContext *ctx = doc->library->context;
      {
        // The id is taken and zeroed in one locked step, as TaveloDoc_destroy also does. Whichever
        // comes first gets the real id and the other gets 0, so one id is not removed twice.
        StatusLock lock(doc);
        doc->documentGone = 1;
        id = doc->trackerId;
        doc->trackerId = 0;  // the id may go to another document from here on
      }
      wakePageCountWaiter(doc);
      DocTracker_remove(ctx->docTracker, id);
      break;
    }
    case kInfoLayoutUpdated: {
      // The callback runs with the status mutex held, so it must not call document functions that
      // lock it. In return, TaveloDoc_monitorLayoutComplete cannot swap the callback and its
      // argument while they are in use.
      StatusLock lock(doc);
      if (doc->layoutComplete != nullptr) doc->layoutComplete(doc->layoutCompleteArgument);
      break;
    }
    case kInfoSelectionMoved: {
      // A moved selection makes the cached capabilities stale, so they are dropped even when
      // nobody monitors the selection.
      StatusLock lock(doc);
      doc->selectionCapsValid = 0;
      doc->selectionCaps = 0;
      if (doc->selection != nullptr) {
        // The event's data carries the first page in its low half and the last in its high half.
        int32_t first = static_cast<int32_t>(payload->data & 0xFFFFFFFF);
        // For example, data 0x0000000500000002 gives first page 2 and last page 5.
        int32_t last = static_cast<int32_t>(payload->data >> 32);
        doc->selection(doc->selectionArgument, first, last);
      }
      break;
    }
    case kInfoPageSizes: {
      StatusLock lock(doc);
      if (doc->pageSize != nullptr) doc->pageSize(doc->pageSizeArgument);
      break;
    }
    case kInfoLayoutComplete:
    // A layout that completed with a failure is final as well, so it takes the same path: the
    // waiter is released and the caller is told that no more pages follow.
    case kInfoLayoutCompleteFailed: {
      int count = 0, complete = 0;
      // The result is ignored on purpose. If counting fails, the count stored last is read back
      // below and reported as the final one.
      refreshPageCount(doc, payload->document, &count, &complete);
      {
        // The count is stored before the waiter is woken, so the waiter always reads the final one.
        StatusLock lock(doc);
        doc->layoutCompleteFlag = 1;
        count = doc->pageCount;
      }
      wakePageCountWaiter(doc);
      if (doc->progress != nullptr) doc->progress(doc->userData, count, 1);
      break;
    }
    case kInfoEdited: {
      StatusLock lock(doc);
      doc->modified = 1;
      break;
    }
    default:
      break;
  }
}

// The engine's password request, made on the loading worker.
char *requestPassword(void *data) {
  auto *doc = static_cast<TaveloDoc *>(data);
  TaveloDoc_ErrorFn callback;
  void *userData;
  {
    // The error is recorded even when the load was aborted, but in that case the caller is not
    // asked again.
    StatusLock lock(doc);
    doc->lastError = kTaveloErrorPasswordNeeded;
    // After an abort the stored password was the rejected one: nothing is asked and nothing handed out.
    if (doc->aborted) return nullptr;
    callback = doc->error;
    userData = doc->userData;
  }
  // Without an error callback nobody could learn that a password is wanted, so the request is
  // refused instead of waiting for one.
  if (callback == nullptr) return nullptr;
  callback(userData, kTaveloErrorPasswordNeeded, 0);
  // The loading worker sleeps here until TaveloDoc_providePassword or TaveloDoc_abortLoad signals.
  // A password given from inside the callback works too: its signal is already pending when the
  // wait begins. An interrupted wait counts as no password.
  if (Pal_Thread_semaphoreWaitInterruptible(&doc->passwordSemaphore) != 0) return nullptr;
  // Both fields are tested again because an abort wakes the same semaphore. The conversion stays
  // under the mutex so that TaveloDoc_providePassword cannot replace and wipe the text while it is
  // being read.
  StatusLock lock(doc);
  if (doc->aborted || doc->password == nullptr) return nullptr;
  return Ustring_unicodeToUtf8(doc->password);
}

// Passes a changed region on to the document's open pages. The mutex is held across the call
// because the service expects it and the open-page list is guarded by it.
void documentUpdateFn(void *data, const Tavelo_DisplayUpdate *update) {
  auto *doc = static_cast<TaveloDoc *>(data);
  if (update == nullptr || update->document != doc->identity) return;
  const Tavelo_Services *s = Tavelo_Services_get();
  if (s == nullptr || s->informOpenPages == nullptr) return;
  StatusLock lock(doc);
  s->informOpenPages(doc, update->section, update->page, update->box);
}

// Narrows the update to the object's own box when an object is given, then reports it as an
// ordinary document update. Without an object the update's box goes through unchanged.
void movieFrameUpdateFn(void *data, const Tavelo_DisplayUpdate *update, Edr_Object *object) {
  auto *doc = static_cast<TaveloDoc *>(data);
  if (update == nullptr || update->document != doc->identity) return;
  // The update belongs to its sender and is const, so the box is replaced in a copy.
  Tavelo_DisplayUpdate reported = *update;
  const Tavelo_Services *s = Tavelo_Services_get();
  if (object != nullptr) {
    if (s == nullptr || s->objectBoxOnPage == nullptr) return;
    if (s->objectBoxOnPage(doc, update, object, reported.box) != 0) return;
    // A box without width or height covers nothing on this page: 10, 20, 10, 50 is dropped because
    // its first and third values are equal.
    if (reported.box[0] >= reported.box[2] || reported.box[1] >= reported.box[3]) return;
  }
  documentUpdateFn(data, &reported);
}

void thumbnailUpdateFn(void *, const Tavelo_DisplayUpdate *) {}

bool parts(const TaveloDoc *doc) {
  return doc != nullptr && doc->edr != nullptr && doc->library != nullptr && doc->library->context != nullptr;
}

// Builds the record step by step and starts the load. Each step runs only if all earlier ones
// succeeded, and any failure ends in the single cleanup at the bottom. On failure *out is null, so
// a caller whose error callback kept the document early must forget it when an error is returned.
long loadDocument(TaveloLib *lib, const char *path, TaveloDocType type, TaveloDoc_TextFn text,
                  TaveloDoc_ProgressFn progress, TaveloDoc_ErrorFn error, void *userData, TaveloDoc **out,
                  int32_t loadFlags = 0) {
  if (out == nullptr) return kBadArgument;
  *out = nullptr;
  if (lib == nullptr || lib->context == nullptr || path == nullptr) return kBadArgument;
  WenaxContext *ctx = lib->context;
  Url *url = nullptr;
  long err = Url_fromFilenameRoot(path, &url, 0, 1);
  if (err != 0) return err;
  // Zeroed memory matters here: the Made flags, the pointers and the tracker id all start at 0,
  // which lets TaveloDoc_destroy take apart a record that was abandoned at any step.
  auto *doc = static_cast<TaveloDoc *>(Pal_Mem_calloc(1, sizeof(TaveloDoc)));
  if (doc == nullptr) {
    Url_destroy(url);
    return kNoMemory;
  }
  doc->library = lib;
  doc->docType = type;
  doc->progress = progress;
  doc->error = error;
  doc->userData = userData;

  // Mutexes and semaphores come before the engine document and the handlers, because events and
  // password requests use them as soon as they can arrive. Each Made flag is set only after its
  // own object was made.
  err = Pal_Thread_mutexInit(ctx, &doc->statusMutex);
  if (err == 0) doc->statusMutexMade = 1;
  if (err == 0) err = Pal_Thread_semaphoreInit(ctx, &doc->pageCountSemaphore, 0, 1);
  if (err == 0) doc->pageCountSemaphoreMade = 1;
  if (err == 0) err = Pal_Thread_semaphoreInit(ctx, &doc->passwordSemaphore, 0, 1);
  if (err == 0) doc->passwordSemaphoreMade = 1;
  if (err == 0) err = Pal_Thread_mutexInit(ctx, &doc->searchMutex);
  if (err == 0) doc->searchMutexMade = 1;
  if (err == 0) err = DocTracker_add(ctx->docTracker, doc, 0, &doc->trackerId);
  if (err == 0) err = Edr_create(ctx, &doc->edr, &doc->root);
  if (err == 0) {
    // This must be set before the handlers are registered, since concernsThis compares every event
    // with it.
    doc->identity = doc->edr;
    err = Edr_WeakRef_create(&doc->weak, doc->edr);
  }
  if (err == 0) err = DocTracker_setMainEdr(ctx->docTracker, doc->trackerId, doc->edr);
  if (err == 0) err = Event_registerHandler(ctx, ctx->eventQueue, Event_Type_Error, handleErrorEvent, doc);
  if (err == 0) err = Event_registerHandler(ctx, ctx->eventQueue, Event_Type_Information, handleInformationEvent, doc);
  if (err == 0) err = Edr_setPasswordRequestHandler(doc->edr, requestPassword, doc);
  const Tavelo_Services *s = Tavelo_Services_get();
  if (err == 0 && s != nullptr && s->registerUpdateFns != nullptr)
    err = s->registerUpdateFns(doc->edr, doc, documentUpdateFn, movieFrameUpdateFn, thumbnailUpdateFn);
  if (err == 0 && TaveloDoc_setTextOutputFunction(doc, text) != 0) err = kNotFound;
  if (err == 0) {
    // The error callback may run before the load call returns, and needs the document.
    *out = doc;
    // The load call takes over the URL. Clearing the local pointer first keeps the cleanup below
    // from destroying it a second time when the load fails.
    Url *handed = url;
    url = nullptr;
    err = Cde_loadDoc(ctx, doc->edr, handed, nullptr, kLoadFlags | loadFlags);
  }
  if (err == 0) err = Cde_setFlowMode(ctx, doc->edr, 0, 0, 0);
  if (err != 0) {
    *out = nullptr;
    Url_destroy(url);
    TaveloDoc_destroy(doc);
  }
  return err;
}

}  // namespace

long TaveloLib_loadDocument(TaveloLib *lib, const char *path, TaveloDocType type, TaveloDoc_ProgressFn progress,
                            TaveloDoc_ErrorFn error, void *userData, TaveloDoc **out) {
  return loadDocument(lib, path, type, nullptr, progress, error, userData, out);
}

// Reads the file as plain text whatever its real format, by adding the plain-text flag to the
// usual load flags.
long TaveloLib_loadDocumentAsText(TaveloLib *lib, const char *path, TaveloDoc_ProgressFn progress,
                                  TaveloDoc_ErrorFn error, void *userData, TaveloDoc **out) {
  return loadDocument(lib, path, TaveloDocType_TXT, nullptr, progress, error, userData, out, Cde_LoadFlag_PlainText);
}

long TaveloLib_loadDocumentForTxt(TaveloLib *lib, const char *path, TaveloDocType type, TaveloDoc_TextFn text,
                                  TaveloDoc_ProgressFn progress, TaveloDoc_ErrorFn error, void *userData,
                                  TaveloDoc **out) {
  return loadDocument(lib, path, type, text, progress, error, userData, out);
}

// Blocks until the layout is complete or can no longer complete. The result is 0 in every case, so
// after an abort or a failed load only the count tells how far the layout came. The error callback
// must not call this: loadFailed is set only after that callback returns, so the wait could not
// end.
long TaveloDoc_getNumPages(TaveloDoc *doc, int *count) {
  if (count != nullptr) *count = 0;
  if (doc == nullptr || count == nullptr) return 0;
  Pal_Thread_doMutexLock(&doc->statusMutex);
  // Layout completion ends the wait; so does anything after which it can no longer come.
  while (!doc->layoutCompleteFlag && !doc->documentGone && !doc->aborted && !doc->loadFailed) {
    // The mutex is released while sleeping, because the event handlers need it to set the very
    // flags this loop waits for. The flags are tested again after each wake, so a leftover signal
    // does no harm.
    Pal_Thread_doMutexUnlock(&doc->statusMutex);
    Pal_Thread_semaphoreWait(&doc->pageCountSemaphore);
    Pal_Thread_doMutexLock(&doc->statusMutex);
  }
  *count = doc->pageCount;
  Pal_Thread_doMutexUnlock(&doc->statusMutex);
  return 0;
}

// Stores the password and wakes the worker waiting in requestPassword. Text that cannot be
// converted gives 1 and leaves the stored password and the waiting worker as they were.
long TaveloDoc_providePassword(TaveloDoc *doc, const char *password) {
  if (doc == nullptr || password == nullptr || doc->library == nullptr || doc->library->context == nullptr)
    return kBadArgument;
  char16_t *wide = nullptr;
  if (Tavelo_textFromUtf8(doc->library->context, password, &wide) != 0) return 1;
  char16_t *old;
  {
    StatusLock lock(doc);
    // The pointers are swapped under the mutex, which requestPassword holds while it reads.
    // Afterwards nobody can still be using the old text, so it can be wiped outside the lock.
    old = doc->password;
    doc->password = wide;
  }
  wipePassword(old);
  Pal_Thread_semaphoreSignal(&doc->passwordSemaphore);
  return 0;
}

// Stops the load and releases both kinds of waiter, the worker asking for a password and a caller
// of TaveloDoc_getNumPages. A second call returns at once, and the flag is not cleared again, so
// an aborted document stays aborted.
void TaveloDoc_abortLoad(TaveloDoc *doc) {
  if (doc == nullptr) return;
  {
    StatusLock lock(doc);
    if (doc->aborted) return;
    // Set first, so that the password request this wakes hands out nothing.
    doc->aborted = 1;
  }
  Pal_Thread_semaphoreSignal(&doc->passwordSemaphore);
  if (doc->edr != nullptr) {
    Edr_abortDa(doc->edr);
    const Tavelo_Services *s = Tavelo_Services_get();
    if (s != nullptr && s->stopImages != nullptr) s->stopImages(doc->edr);
  }
  wakePageCountWaiter(doc);
}

// Takes apart a complete document or one that loadDocument gave up halfway. Work is stopped first,
// then the engine document is released, then the handlers are removed, and last go the locks and
// the memory that those handlers use.
void TaveloDoc_destroy(TaveloDoc *doc) {
  if (doc == nullptr) return;
  WenaxContext *ctx = doc->library != nullptr ? doc->library->context : nullptr;
  Edr_destroy(doc->clipboard);
  doc->clipboard = nullptr;
  if (doc->anchorDocument != nullptr) {
    // The object's handle is released through its document, so this has to come before the
    // document itself is given up.
    if (doc->anchorObject != nullptr) Edr_Obj_releaseHandle(doc->anchorDocument, doc->anchorObject);
    Edr_destroy(doc->anchorDocument);
  }
  doc->anchorObject = nullptr;
  doc->anchorDocument = nullptr;
  if (doc->edr != nullptr) {
    const Tavelo_Services *s = Tavelo_Services_get();
    if (s != nullptr && s->deregisterUpdateFns != nullptr)
      s->deregisterUpdateFns(doc->edr, doc, documentUpdateFn, movieFrameUpdateFn, thumbnailUpdateFn);
    // A non-null edr implies that the mutex and both semaphores exist, because loadDocument makes
    // them first. TaveloDoc_abortLoad can therefore lock and signal here even when the load never
    // started.
    TaveloDoc_abortLoad(doc);
    Edr_cancelSave(doc->edr);
    if (s != nullptr && s->layoutSearchDestroy != nullptr) s->layoutSearchDestroy(doc->edr);
    Edr_Obj_releaseHandle(doc->edr, doc->root);
    doc->root = nullptr;
    Edr_destroy(doc->edr);
    doc->edr = nullptr;
  }
  if (ctx != nullptr) {
    // Without a mutex the id is still 0, since the tracker entry is made only after the mutex.
    int32_t id = doc->trackerId;
    if (doc->statusMutexMade) {
      StatusLock lock(doc);
      id = doc->trackerId;
      doc->trackerId = 0;
    }
    DocTracker_remove(ctx->docTracker, id);
    // Handlers that were never registered are not found, which is harmless.
    Event_deregisterHandler(ctx->eventQueue, Event_Type_Error, handleErrorEvent, doc);
    Event_deregisterHandler(ctx->eventQueue, Event_Type_Information, handleInformationEvent, doc);
  }
  Edr_WeakRef_destroy(doc->weak);
  doc->weak = nullptr;
  // Only what was really made is destroyed; the flags tell how far loadDocument got.
  if (doc->searchMutexMade) Pal_Thread_doMutexDestroy(&doc->searchMutex);
  if (doc->passwordSemaphoreMade) Pal_Thread_semaphoreDestroy(&doc->passwordSemaphore);
  if (doc->pageCountSemaphoreMade) Pal_Thread_semaphoreDestroy(&doc->pageCountSemaphore);
  if (doc->statusMutexMade) Pal_Thread_doMutexDestroy(&doc->statusMutex);
  wipePassword(doc->password);
  Pal_Mem_free(doc);
}

void TaveloDoc_monitorPageSize(TaveloDoc *doc, TaveloDoc_PageSizeFn callback, void *argument) {
  if (doc == nullptr) return;
  // Callback and argument change together under the mutex, so an event on another thread cannot
  // pair the new callback with the old argument. The handler calls the callback under the same
  // mutex, so the old one is no longer running there once this returns.
  StatusLock lock(doc);
  doc->pageSize = callback;
  doc->pageSizeArgument = argument;
}

void TaveloDoc_monitorSelection(TaveloDoc *doc, TaveloDoc_SelectionFn callback, void *argument) {
  if (doc == nullptr) return;
  StatusLock lock(doc);
  doc->selection = callback;
  doc->selectionArgument = argument;
}

void TaveloDoc_monitorLayoutComplete(TaveloDoc *doc, TaveloDoc_LayoutCompleteFn callback, void *argument) {
  if (doc == nullptr) return;
  StatusLock lock(doc);
  doc->layoutComplete = callback;
  doc->layoutCompleteArgument = argument;
}

// Gives -1 when the document, its engine document, the library or the context is absent. The
// callback receives the user data given at load time.
long TaveloDoc_setTextOutputFunction(TaveloDoc *doc, TaveloDoc_TextFn callback) {
  if (!parts(doc)) return kMissingPart;
  return Edr_setTextOutputFunction(doc->edr, callback, doc->userData);
}

// Sends the text output to a fresh file, replacing one that already exists at the path. A null
// path takes the current output file away.
long TaveloDoc_setTextOutputPath(TaveloDoc *doc, const char *path) {
  if (!parts(doc)) return kMissingPart;
  WenaxContext *ctx = doc->library->context;
  if (path == nullptr) return Edr_setFileHandleOut(doc->edr, nullptr);
  Url *url = nullptr;
  long err = Url_fromFilename(path, &url, 0);
  if (err != 0) return err;
  File_delete(ctx, url);  // a file that is not there is what is wanted
  File *file = nullptr;
  uint32_t flags = 0;
  err = File_open(url, kTextOutputAccess, &file, &flags, ctx);
  Url_destroy(url);
  if (err != 0) return err;
  err = Edr_setFileHandleOut(doc->edr, file);
  // The document did not accept the file, so it is still ours to close.
  if (err != 0) File_close(file);
  return err;
}
