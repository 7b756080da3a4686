// Display update callbacks: the sets on each document, the engine-wide registry with its default set, and
// the callbacks addressed by handle.
#include "layoutstore/displaycallbacks.h"

#include "edr/docmanager.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "pal/context.h"
#include "pal/mem.h"

namespace {

// Delivers display events by two separate routes. Each document has a linked list of function sets
// under its display mutex, and the update functions walk it in order of registration. The engine
// context has a registry with a mutex of its own, which holds callbacks addressed by handle and
// the default set. Edr_Display_initialise has to make the registry before Edr_Display_initDocument
// can give a document the defaults; Edr_Display_finDocument takes them off and frees the sets
// still listed. On both routes the callbacks run with the mutex held, so another thread cannot
// unlink and free an entry during its call.
Edr_Display_UpdateFns **listOf(Edr *doc) { return reinterpret_cast<Edr_Display_UpdateFns **>(Edr_Internal_displayUpdates(doc)); }

// Holds the document's display mutex for a scope, so that the early returns inside the walks
// release it too.
class DisplayLock {
 public:
  explicit DisplayLock(Edr *doc) : m_(Edr_Internal_displayMutex(doc)) { Pal_Thread_doMutexLock(m_); }
  ~DisplayLock() { Pal_Thread_doMutexUnlock(m_); }

 private:
  Pal_Mutex *m_;
};

// A set is identified by its user value and all four functions together; the same functions with
// another user value are a different set.
bool same(const Edr_Display_UpdateFns *s, void *user, Edr_Display_DocumentUpdateFn du, Edr_Display_MovieFrameFn mf,
          Edr_Display_ThumbnailFn th, Edr_Display_OnDemandFn od) {
  return s->user == user && s->documentUpdate == du && s->movieFrameUpdate == mf && s->thumbnailUpdate == th &&
         s->onDemand == od;
}

DisplayUpdate_State *registryOf(WenaxContext *ctx) { return ctx != nullptr ? ctx->displayUpdateCallbacks : nullptr; }

}  // namespace

// Appends without looking for an equal set, so a set registered twice is called twice and has to
// be deregistered twice.
long Edr_Display_registerUpdateFns(Edr *document, void *user, Edr_Display_DocumentUpdateFn documentUpdate,
                                   Edr_Display_MovieFrameFn movieFrameUpdate, Edr_Display_ThumbnailFn thumbnailUpdate,
                                   Edr_Display_OnDemandFn onDemand) {
  if (document == nullptr) return 0;
  auto *set = static_cast<Edr_Display_UpdateFns *>(Pal_Mem_calloc(1, sizeof(Edr_Display_UpdateFns)));
  if (set == nullptr) return edr_display::kNoMemory;
  *set = {user, documentUpdate, movieFrameUpdate, thumbnailUpdate, onDemand, nullptr};
  // Decided under the lock, so that of two threads registering at once just one finds the list
  // empty. The manager is told after the mutex is released.
  bool first;
  {
    DisplayLock lock(document);
    Edr_Display_UpdateFns **link = listOf(document);
    first = *link == nullptr;
    while (*link != nullptr) link = &(*link)->next;
    *link = set;
  }
  // Documents with listeners need layout; the first listener tells the manager so.
  if (first) Edr_notifyDocManager(document);
  return 0;
}

// Takes out the first equal set only, and returns 0 even when none matches. The memory is freed
// after the lock is gone.
long Edr_Display_deregisterUpdateFns(Edr *document, void *user, Edr_Display_DocumentUpdateFn documentUpdate,
                                     Edr_Display_MovieFrameFn movieFrameUpdate,
                                     Edr_Display_ThumbnailFn thumbnailUpdate, Edr_Display_OnDemandFn onDemand) {
  if (document == nullptr) return 0;
  Edr_Display_UpdateFns *gone = nullptr;
  {
    DisplayLock lock(document);
    for (Edr_Display_UpdateFns **link = listOf(document); *link != nullptr; link = &(*link)->next)
      if (same(*link, user, documentUpdate, movieFrameUpdate, thumbnailUpdate, onDemand)) {
        gone = *link;
        *link = gone->next;
        break;
      }
  }
  Pal_Mem_free(gone);
  return 0;
}

// Sets without this function are passed over, and the first non-zero result ends the walk and is
// returned. With two sets, one lacking the function and one returning 0, the answer is 0; with the
// first alone it is kNoFunction.
long Edr_Display_documentUpdate(int32_t kind, int32_t full, const Edr_Display_Update *update, int32_t thumbnail,
                                int32_t value, void *extra) {
  if (update == nullptr || update->document == nullptr) return edr_display::kBadArgument;
  DisplayLock lock(update->document);
  bool called = false;
  for (Edr_Display_UpdateFns *s = *listOf(update->document); s != nullptr; s = s->next) {
    if (s->documentUpdate == nullptr) continue;
    called = true;
    long err = s->documentUpdate(s->user, kind, full, update, thumbnail, value, extra);
    if (err != 0) return err;
  }
  return called ? 0 : edr_display::kNoFunction;
}

long Edr_Display_movieFrameUpdate(const Edr_Display_Update *holder, int32_t request, int32_t value) {
  if (holder == nullptr || holder->document == nullptr) return edr_display::kBadArgument;
  DisplayLock lock(holder->document);
  bool called = false;
  for (Edr_Display_UpdateFns *s = *listOf(holder->document); s != nullptr; s = s->next) {
    if (s->movieFrameUpdate == nullptr) continue;
    called = true;
    long err = s->movieFrameUpdate(s->user, holder, request, value);
    if (err != 0) return err;
  }
  return called ? 0 : edr_display::kNoFunction;
}

long Edr_Display_thumbnailUpdate(const Edr_Display_Update *holder, int32_t value) {
  if (holder == nullptr || holder->document == nullptr) return edr_display::kBadArgument;
  DisplayLock lock(holder->document);
  bool called = false;
  for (Edr_Display_UpdateFns *s = *listOf(holder->document); s != nullptr; s = s->next) {
    if (s->thumbnailUpdate == nullptr) continue;
    // The last argument tells a listener whether another was called before it: of three sets where
    // the second has no thumbnail function, the first gets 0 and the third gets 1.
    long err = s->thumbnailUpdate(s->user, holder, value, called ? 1 : 0);
    called = true;
    if (err != 0) return err;
  }
  return called ? 0 : edr_display::kNoFunction;
}

// The listeners return nothing here, so none can stop the walk and the caller does not learn
// whether one was called.
void Edr_Display_onDemandLoadingStateUpdate(const Edr_Display_Update *holder, int32_t state) {
  if (holder == nullptr || holder->document == nullptr) return;
  DisplayLock lock(holder->document);
  for (Edr_Display_UpdateFns *s = *listOf(holder->document); s != nullptr; s = s->next)
    if (s->onDemand != nullptr) s->onDemand(s->user, holder, state);
}

long Edr_Display_initialise(WenaxContext *ctx) {
  if (ctx == nullptr) return edr_display::kBadArgument;
  // A repeated call keeps the registry, with its callbacks and defaults, and succeeds.
  if (ctx->displayUpdateCallbacks != nullptr) return 0;
  auto *r = static_cast<DisplayUpdate_State *>(Pal_Mem_calloc(1, sizeof(DisplayUpdate_State)));
  if (r == nullptr) return edr_display::kNoMemory;
  // The registry is put into the context only once its mutex exists; on failure the context stays
  // without one.
  long err = Edr_Display_initialiseCbList(ctx, r);
  if (err != 0) {
    Pal_Mem_free(r);
    return err;
  }
  ctx->displayUpdateCallbacks = r;
  return 0;
}

void Edr_Display_finalise(WenaxContext *ctx) {
  if (ctx == nullptr || ctx->displayUpdateCallbacks == nullptr) return;
  // The mutex lies inside the registry, so it is destroyed before the memory goes. Clearing the
  // pointer makes a second call do nothing.
  Edr_Display_finaliseCbList(ctx->displayUpdateCallbacks);
  Pal_Mem_free(ctx->displayUpdateCallbacks);
  ctx->displayUpdateCallbacks = nullptr;
}

long Edr_Display_initDocument(Edr *document) {
  DisplayUpdate_State *r = registryOf(Edr_getWenaxContext(document));
  if (r == nullptr) return 0;
  // Either of these two defaults brings in the whole default set, thumbnail function included; a
  // thumbnail default alone is registered by itself. The defaults hold no on-demand function,
  // hence the null.
  if (r->defaultDocumentUpdate != nullptr || r->defaultMovieFrameUpdate != nullptr)
    return Edr_Display_registerUpdateFns(document, r->defaultUser, r->defaultDocumentUpdate, r->defaultMovieFrameUpdate,
                                         r->defaultThumbnailUpdate, nullptr);
  if (r->defaultThumbnailUpdate != nullptr)
    return Edr_Display_registerUpdateFns(document, r->defaultUser, nullptr, nullptr, r->defaultThumbnailUpdate, nullptr);
  return 0;
}

void Edr_Display_finDocument(Edr *document) {
  DisplayUpdate_State *r = registryOf(Edr_getWenaxContext(document));
  if (r != nullptr) {
    // True when either default is present, the same condition as at registration, so that the five
    // values match the set registered then. If the defaults have changed since, nothing matches
    // and the loop below frees that set.
    bool both = r->defaultDocumentUpdate != nullptr || r->defaultMovieFrameUpdate != nullptr;
    Edr_Display_deregisterUpdateFns(document, r->defaultUser, both ? r->defaultDocumentUpdate : nullptr,
                                    both ? r->defaultMovieFrameUpdate : nullptr, r->defaultThumbnailUpdate, nullptr);
  }
  // The document is going away: sets its host left registered can never be called again.
  Edr_Display_UpdateFns *rest;
  {
    DisplayLock lock(document);
    // The whole list is detached under the lock, so the sets can be freed without holding it.
    rest = *listOf(document);
    *listOf(document) = nullptr;
  }
  while (rest != nullptr) {
    Edr_Display_UpdateFns *next = rest->next;
    Pal_Mem_free(rest);
    rest = next;
  }
}

long Edr_Display_initialiseCbList(WenaxContext *ctx, DisplayUpdate_State *registry) {
  registry->callbacks = nullptr;
  return Pal_Thread_mutexInit(ctx, &registry->mutex);
}

// Frees the entries but not the data they point to, which stays with whoever registered it.
void Edr_Display_finaliseCbList(DisplayUpdate_State *registry) {
  Edr_Display_Callback *c = registry->callbacks;
  while (c != nullptr) {
    Edr_Display_Callback *next = c->next;
    Pal_Mem_free(c);
    c = next;
  }
  registry->callbacks = nullptr;
  Pal_Thread_doMutexDestroy(&registry->mutex);
}

// The entry's own address serves as its handle, valid until it is deregistered or the registry is
// finalised. Returns null without a registry or memory.
Edr_Display_Callback *Edr_Display_registerCallback(WenaxContext *ctx, Edr_Display_CallbackFn function, void *data) {
  DisplayUpdate_State *r = registryOf(ctx);
  if (r == nullptr) return nullptr;
  auto *c = static_cast<Edr_Display_Callback *>(Pal_Mem_calloc(1, sizeof(Edr_Display_Callback)));
  if (c == nullptr) return nullptr;
  c->function = function;
  c->data = data;
  c->handle = c;
  // The entry is filled in before it is linked, so a thread walking the list never meets a
  // half-made one.
  Pal_Thread_doMutexLock(&r->mutex);
  c->next = r->callbacks;
  r->callbacks = c;
  Pal_Thread_doMutexUnlock(&r->mutex);
  return c;
}

// The handle is only compared by address until it is found in the list, so an unknown one is
// answered with kNoHandle without being read. Null counts as success.
long Edr_Display_deregisterCallback(WenaxContext *ctx, Edr_Display_Callback *handle) {
  if (handle == nullptr) return 0;
  DisplayUpdate_State *r = registryOf(ctx);
  if (r == nullptr) return edr_display::kNoHandle;
  Edr_Display_Callback *gone = nullptr;
  Pal_Thread_doMutexLock(&r->mutex);
  for (Edr_Display_Callback **link = &r->callbacks; *link != nullptr; link = &(*link)->next)
    if (*link == handle) {
      gone = handle;
      *link = handle->next;
      break;
    }
  Pal_Thread_doMutexUnlock(&r->mutex);
  if (gone == nullptr) return edr_display::kNoHandle;
  Pal_Mem_free(gone);
  return 0;
}

long Edr_Display_doUpdateCallback(WenaxContext *ctx, const Edr_Display_CallbackRequest *request, int32_t value) {
  if (ctx == nullptr || request == nullptr) return edr_display::kBadArgument;
  DisplayUpdate_State *r = registryOf(ctx);
  if (r == nullptr) return edr_display::kNoHandle;
  Pal_Thread_doMutexLock(&r->mutex);
  // The request's handle is looked up in the list before use, so one already deregistered gives
  // kNoHandle.
  Edr_Display_Callback *c = r->callbacks;
  while (c != nullptr && c != request->handle) c = c->next;
  long err = edr_display::kNoHandle;
  // Data in the request takes the place of the data given at registration. An entry registered
  // without a function counts as a success with nothing called.
  if (c != nullptr && c->function != nullptr)
    err = c->function(ctx, request->data != nullptr ? request->data : c->data, value);
  else if (c != nullptr)
    err = 0;
  Pal_Thread_doMutexUnlock(&r->mutex);
  return err;
}
