// The records of the library and its documents, shared by the library API's files.
#pragma once

#include <cstdint>

#include "api/tavelo.h"
#include "pal/thread.h"

struct WenaxContext;
struct Edr;
struct Edr_Object;
struct Edr_WeakRef;
struct Url;
struct File;
struct TaveloRenderQueue;

// The reference device of hit testing: only its size is read, so it has no pixel storage.
struct Tavelo_ReferenceScreen {
  int32_t width;
  int32_t height;
  int32_t pixelFormat;
  int32_t resolution;
  void *pixels;  // the library's placeholder word
  int32_t rowStride;
};

namespace tavelo {
constexpr int32_t kScreenWidth = 600;
constexpr int32_t kScreenHeight = 800;
constexpr int32_t kScreenPixelFormat = 5;
constexpr int32_t kScreenResolution = 90;
}  // namespace tavelo

struct TaveloLib {
  WenaxContext *context;
  TaveloRenderQueue *renderQueue;  // made by page rendering
  Tavelo_ReferenceScreen *screen;
  uint32_t screenPlaceholder;
  void *bandBuffer;    // banded page rendering's, made on first use
  void *formulaeInfo;  // made on first request
};

struct TaveloDoc {
  TaveloLib *library;
  Edr_Object *root;
  Edr *edr;
  Edr_WeakRef *weak;
  TaveloDoc_ProgressFn progress;
  TaveloDoc_ErrorFn error;
  void *userData;
  TaveloDoc_PageSizeFn pageSize;
  void *pageSizeArgument;
  TaveloDoc_SelectionFn selection;
  void *selectionArgument;
  TaveloDoc_LayoutCompleteFn layoutComplete;
  void *layoutCompleteArgument;
  // Saving and export.
  void *saveCompletion;
  void *saveCompletionData;
  int32_t saveIsExport;
  Url *saveTarget;
  Url *saveTemporary;
  Edr *clipboard;
  Pal_Semaphore pageCountSemaphore;
  int32_t pageCountSemaphoreMade;
  Pal_Semaphore passwordSemaphore;
  int32_t passwordSemaphoreMade;
  // Guards the fields from pageCount to password, the open pages and the callbacks.
  Pal_Mutex statusMutex;
  int32_t statusMutexMade;
  TaveloPage *openPages;
  int32_t pageCount;
  int32_t layoutCompleteFlag;
  int32_t documentGone;
  int32_t aborted;
  int32_t modified;
  int32_t lastError;
  char16_t *password;
  // Loading ended in an error event; the page-count waiter stops waiting for a layout that will not come.
  int32_t loadFailed;
  Pal_Mutex searchMutex;
  int32_t searchMutexMade;
  void *search;
  Edr *anchorDocument;
  Edr_Object *anchorObject;
  int32_t anchorHit[4];
  int32_t docType;
  int32_t trackerId;
  int32_t selectionCapsValid;
  int32_t selectionCaps;
  // The engine document's address, fixed at load: events are matched against it after the document is gone.
  const Edr *identity;
};

// One laid-out page seen from the library API; in its document's open-page list from TaveloDoc_getPage to
// TaveloPage_destroy.
struct TaveloPage {
  TaveloDoc *document;
  int32_t number;   // over the whole document, from 0
  int32_t section;  // and the page within its section, found when the page was made
  int32_t pageInSection;
  TaveloPage_UpdateFn update;
  void *userData;
  TaveloPage *next;
};

// Tells the page that the engine box changed: the maximal box is the whole page. Called with the document's
// status mutex held; nothing without a callback or for a box without width or height.
void TaveloPage_informOfUpdate(TaveloPage *page, const int32_t box[4]);
// The same for every open page of the document showing the section's page.
void Tavelo_informOpenPages(TaveloDoc *doc, int32_t section, int32_t page, const int32_t box[4]);

// The library's render queue and its thread.
long TaveloRenderQueue_create(WenaxContext *ctx, TaveloRenderQueue **out);
void TaveloRenderQueue_destroy(TaveloRenderQueue *queue);

// The band buffer of banded rendering.
constexpr int32_t kTaveloBandBufferBytes = 2097152;

// Text from a caller as engine text: 1 when it is not well-formed UTF-8 (a lossy copy would silently differ
// from what the caller gave, which matters for passwords and paths) or memory runs out.
long Tavelo_textFromUtf8(WenaxContext *ctx, const char *text, char16_t **out);

// The file URL of a path a caller gave: a relative path is taken from the process's working directory, as
// the caller's own file calls take it. root picks the "file://root/" form the loads and saves use over
// "file://localhost/". 1 when memory runs out or the working directory cannot be had.
struct Url;
long Tavelo_fileUrl(const char *path, int root, Url **url);
// The path made absolute in the same way, newly allocated (a copy when it is absolute already); null when
// memory runs out or the working directory cannot be had.
char *Tavelo_absolutePath(const char *path);
