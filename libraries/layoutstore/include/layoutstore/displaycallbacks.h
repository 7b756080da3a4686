// Display update callbacks: the sets of functions the host registers on a document to learn that laid-out
// pages changed (a page's content, a frame of an animated object, a thumbnail, the on-demand loading
// state), and the engine-wide registry with the default set given to every new document and the callbacks
// addressed by handle.
//
// A document's sets are registered, removed and called under its display-callback mutex, which stays held
// while the host's functions run: they must not register or remove sets of the same document. Handle
// callbacks are added, removed and called under the registry mutex.
#pragma once

#include <cstdint>

#include "pal/thread.h"
#include "wasp/types.h"

struct WenaxContext;
struct Edr;

// Errors of the callbacks.
namespace edr_display {
constexpr long kNoMemory = 1;
constexpr long kBadArgument = 16;
constexpr long kNoFunction = 35840;  // no function of the kind is registered
constexpr long kNoHandle = 35841;    // a handle that is not registered, or no registry
// The update kind of layout's page updates.
constexpr int32_t kUpdateLayout = 3;
}  // namespace edr_display

// What changed: a box of a page of a document.
struct Edr_Display_Update {
  Edr *document;
  int32_t section;
  int32_t page;
  BoundingBox box;
};

typedef long (*Edr_Display_DocumentUpdateFn)(void *user, int32_t kind, int32_t full, const Edr_Display_Update *update,
                                             int32_t thumbnail, int32_t value, void *extra);
typedef long (*Edr_Display_MovieFrameFn)(void *user, const Edr_Display_Update *holder, int32_t request,
                                         int32_t value);
// alreadyCalled is 1 when an earlier set's thumbnail function ran for the same update.
typedef long (*Edr_Display_ThumbnailFn)(void *user, const Edr_Display_Update *holder, int32_t value,
                                        int32_t alreadyCalled);
typedef void (*Edr_Display_OnDemandFn)(void *user, const Edr_Display_Update *holder, int32_t state);

// One registered set; any function may be null.
struct Edr_Display_UpdateFns {
  void *user;
  Edr_Display_DocumentUpdateFn documentUpdate;
  Edr_Display_MovieFrameFn movieFrameUpdate;
  Edr_Display_ThumbnailFn thumbnailUpdate;
  Edr_Display_OnDemandFn onDemand;
  Edr_Display_UpdateFns *next;
};

// A callback addressed by handle; the handle is the entry itself.
typedef long (*Edr_Display_CallbackFn)(WenaxContext *ctx, void *data, int32_t value);
struct Edr_Display_Callback {
  Edr_Display_CallbackFn function;
  void *data;
  Edr_Display_Callback *handle;
  Edr_Display_Callback *next;
};

// A call of a handle callback: the handle and, when given, the data to pass instead of the registered data.
struct Edr_Display_CallbackRequest {
  Edr_Display_Callback *handle;
  void *data;
};

// The engine-wide registry, on the engine context. The host sets the default set's fields; it is
// registered on every new document that has one of its functions.
struct DisplayUpdate_State {
  void *defaultUser;
  Edr_Display_DocumentUpdateFn defaultDocumentUpdate;
  Edr_Display_MovieFrameFn defaultMovieFrameUpdate;
  Edr_Display_ThumbnailFn defaultThumbnailUpdate;
  Edr_Display_Callback *callbacks;
  Pal_Mutex mutex;
};

// Appends a set to the document's list (0 and nothing for no document; 1 out of memory); the first set of a
// document wakes its manager.
long Edr_Display_registerUpdateFns(Edr *document, void *user, Edr_Display_DocumentUpdateFn documentUpdate,
                                   Edr_Display_MovieFrameFn movieFrameUpdate, Edr_Display_ThumbnailFn thumbnailUpdate,
                                   Edr_Display_OnDemandFn onDemand);
// Removes the first set whose five values are all equal to these; always 0.
long Edr_Display_deregisterUpdateFns(Edr *document, void *user, Edr_Display_DocumentUpdateFn documentUpdate,
                                     Edr_Display_MovieFrameFn movieFrameUpdate,
                                     Edr_Display_ThumbnailFn thumbnailUpdate, Edr_Display_OnDemandFn onDemand);
// Calls each set's document update function in order; the first non-zero result stops the calls and is
// returned; 35840 when no set has one; 16 without an update.
long Edr_Display_documentUpdate(int32_t kind, int32_t full, const Edr_Display_Update *update, int32_t thumbnail,
                                int32_t value, void *extra);
// The same for the movie-frame functions (16 for no holder) and the thumbnail functions.
long Edr_Display_movieFrameUpdate(const Edr_Display_Update *holder, int32_t request, int32_t value);
long Edr_Display_thumbnailUpdate(const Edr_Display_Update *holder, int32_t value);
// Calls every on-demand loading-state function; their results are ignored.
void Edr_Display_onDemandLoadingStateUpdate(const Edr_Display_Update *holder, int32_t state);
// Makes and frees the engine's registry (16 for no context, 1 out of memory, or the mutex's error).
long Edr_Display_initialise(WenaxContext *ctx);
void Edr_Display_finalise(WenaxContext *ctx);
// Registers the registry's default set on a new document, and removes it again.
long Edr_Display_initDocument(Edr *document);
void Edr_Display_finDocument(Edr *document);
// Make and free the handle list and the registry mutex.
long Edr_Display_initialiseCbList(WenaxContext *ctx, DisplayUpdate_State *registry);
void Edr_Display_finaliseCbList(DisplayUpdate_State *registry);
// Adds a handle callback at the list's front; the handle, or none when memory runs out.
Edr_Display_Callback *Edr_Display_registerCallback(WenaxContext *ctx, Edr_Display_CallbackFn function, void *data);
// 0 (also for no handle), or 35841 for a handle not in the list.
long Edr_Display_deregisterCallback(WenaxContext *ctx, Edr_Display_Callback *handle);
// Calls the handle's function with the request's data (or the registered data); 16 for missing arguments,
// 35841 without a registry or for an unknown handle.
long Edr_Display_doUpdateCallback(WenaxContext *ctx, const Edr_Display_CallbackRequest *request, int32_t value);
