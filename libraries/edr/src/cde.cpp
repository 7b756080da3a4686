// The loader context that the engine context carries for all documents: its start-up and tear-down, the
// live-bound settings, the external-document handlers and the anchor look-up.
#include <cstring>

#include "agents/agent_list.h"
#include "agents/progress.h"
#include "edr/cde.h"
#include "edr/docprops.h"
#include "edr/events.h"
#include "edr/style.h"
#include "edr_record.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"
#include "services_internal.h"

namespace {

// Progress events carry no document, only the id of the document the progress belongs to.
long postProgressInfo(WenaxContext *ctx, int32_t code, int64_t documentId) {
  // Without a context or an event queue the progress report is dropped and 0 is returned, so the
  // caller sees no error.
  if (ctx == nullptr || ctx->eventQueue == nullptr) return 0;
  Edr_Event_Information info = {code, nullptr, documentId};
  return Edr_Event_dispatchInfoActual(nullptr, ctx->eventQueue, &info, __FILE__, __LINE__, __func__);
}

constexpr long kNoMemory = 1;
constexpr long kBadArgument = 16;
constexpr int32_t kInitialFontSize = 0x80000;
// Five settings plus a closing row with a null key. The loops over the rows stop at kSettingsRows
// - 1 because the closing row has no variable to write through.
constexpr int32_t kSettingsRows = 6;

// The loader context with what only this file needs: the rows of its live-bound settings and the style
// defaults' storage.
struct CdeBlock {
  // Must stay the first member: blockOf casts a Cde_State pointer straight back to the block that
  // holds it.
  Cde_State state;
  Pal_Properties_IntMapRow settings[kSettingsRows];
  // This flag and the ones below record which start-up steps succeeded. The block is zero-filled
  // on allocation, so a step that was never reached reads as not made and undo skips it.
  int32_t settingsMapped;
  Edr_StyleDefaults styleDefaults;
  int32_t styleMade;
  int32_t displayMade;
  int32_t mutexMade;
  int32_t semaphoreMade;
  int32_t renderMutexMade;
};

CdeBlock *blockOf(Cde_State *cde) { return reinterpret_cast<CdeBlock *>(cde); }

const Edr_PropertyServices *loadServices() { return EDR_SERVICE(properties); }

uint32_t setting(WenaxContext *ctx, const char *key, uint32_t fallback) {
  return Pal_Properties_getInt(ctx, ctx->properties, key, fallback);
}

// Releases what the flags mark as made, in the reverse order of Cde_initialise, then frees the
// block. It serves both a start-up that failed halfway and the normal tear-down, and leaves
// ctx->loader to the caller.
void undo(WenaxContext *ctx, CdeBlock *b) {
  Cde_State *cde = &b->state;
  if (b->renderMutexMade) Pal_Thread_doMutexDestroy(&cde->renderBufferMutex);
  if (b->styleMade) Edr_Style_finalise(ctx, &b->styleDefaults);
  const Edr_PropertyServices *p = loadServices();
  if (b->displayMade && p != nullptr && p->displayFinalise != nullptr) p->displayFinalise(ctx);
  // Has to come before the free, since the rows and the variables they point to lie inside the
  // block.
  if (b->settingsMapped) Pal_Properties_unregisterIntMap(ctx, b->settings);
  if (b->semaphoreMade) Pal_Thread_semaphoreDestroy(&cde->jobsFinished);
  if (b->mutexMade) Pal_Thread_doMutexDestroy(&cde->mutex);
  Pal_Mem_free(b);
}

// Turns a one-based page anchor into a zero-based index: "page-3" stores 2. Text after the digits
// is ignored, so "page-3x" also gives 2, while "page-" and "page-0" fail. On failure *page is left
// untouched.
bool hasDigitsAfterPage(const char16_t *anchor, int32_t *page) {
  static constexpr char16_t kPrefix[] = u"page-";
  // Stopping at the first mismatch also keeps an anchor shorter than the prefix from being read
  // beyond its terminator.
  for (size_t i = 0; i < 5; i++)
    if (anchor[i] != kPrefix[i]) return false;
  const char16_t *p = anchor + 5;
  if (*p < u'0' || *p > u'9') return false;
  int64_t n = 0;
  while (*p >= u'0' && *p <= u'9') {
    n = n * 10 + (*p - u'0');
    // Checked after each digit, so n is at most INT32_MAX before the next multiplication and
    // cannot overflow 64 bits. "page-2147483648" is refused here.
    if (n > INT32_MAX) return false;
    p++;
  }
  if (n < 1) return false;
  *page = static_cast<int32_t>(n - 1);
  return true;
}

}  // namespace

long Cde_initialise(WenaxContext *ctx, const Url *, int32_t value) {
  if (ctx == nullptr) return kBadArgument;
  // A repeated call succeeds and keeps the existing loader context; its value argument is then
  // ignored.
  if (ctx->loader != nullptr) return 0;
  // Loading progress is told to the host through the model's information events.
  Progress_setInfoDispatcher(postProgressInfo);
  auto *b = static_cast<CdeBlock *>(Pal_Mem_calloc(1, sizeof(CdeBlock)));
  if (b == nullptr) return kNoMemory;
  Cde_State *cde = &b->state;
  long err = Pal_Thread_mutexInit(ctx, &cde->mutex);
  if (err == 0) {
    b->mutexMade = 1;
    err = Pal_Thread_semaphoreInit(ctx, &cde->jobsFinished, 0, 1);
  }
  if (err == 0) {
    b->semaphoreMade = 1;
    cde->runningDocJobs = 0;
    cde->docListHead = nullptr;
    cde->fontSize = kInitialFontSize;
    cde->navigationMode = 0;
    cde->reflowRejectWidth = static_cast<int32_t>(setting(ctx, "reflow.reject.width", 0));
    cde->reflowRejectHeight = static_cast<int32_t>(setting(ctx, "reflow.reject.height", 0));
    // Each row holds the key, the default and the address of the field that receives the value.
    b->settings[0] = {"Vorlix_thumbMinSize", 32, &cde->thumbMinSize};
    b->settings[1] = {"Vorlix_thumbMaxSize", 0, &cde->thumbMaxSize};
    b->settings[2] = {"Vorlix_thumbRes", 8, &cde->thumbRes};
    b->settings[3] = {"Vorlix_thumbHqMultiplier", 1, &cde->thumbHqMultiplier};
    b->settings[4] = {"IncrementalLayout", 0, &cde->incrementalLayout};
    b->settings[5] = {nullptr, 0, nullptr};
    // Fills the fields before registration, so they hold usable values whatever the registration
    // does.
    for (int i = 0; i < kSettingsRows - 1; i++) *b->settings[i].variable = b->settings[i].defaultValue;
    // Without the property callbacks the defaults stand and are read from the store once.
    if (ctx->propertyCallbacks != nullptr) {
      err = Pal_Properties_registerIntMap(ctx, b->settings);
      if (err == 0) b->settingsMapped = 1;
    } else {
      for (int i = 0; i < kSettingsRows - 1; i++)
        *b->settings[i].variable = static_cast<int32_t>(setting(ctx, b->settings[i].key, b->settings[i].defaultValue));
    }
  }
  if (err == 0) {
    const Edr_PropertyServices *p = loadServices();
    // The display service is optional: if it is absent, start-up goes on and displayMade stays 0,
    // which makes undo skip the matching call.
    if (p != nullptr && p->displayInitialise != nullptr) {
      err = p->displayInitialise(ctx);
      if (err == 0) b->displayMade = 1;
    }
  }
  if (err == 0) {
    err = Edr_Style_initialise(ctx, &b->styleDefaults);
    if (err == 0) {
      b->styleMade = 1;
      cde->styleDefaults = &b->styleDefaults;
    }
  }
  if (err == 0) {
    cde->options = value;
    // Only the exact value 1 turns the extended buffer on; its mutex exists only in that case.
    cde->extendedRenderBuffer = setting(ctx, "useExtendedRenderBuffer", 0) == 1;
    if (cde->extendedRenderBuffer) {
      cde->renderBufferState = 0;
      err = Pal_Thread_mutexInit(ctx, &cde->renderBufferMutex);
      if (err == 0) b->renderMutexMade = 1;
    }
  }
  if (err != 0) {
    undo(ctx, b);
    return err;
  }
  // Published only once every step has succeeded, so a failed start-up leaves the context without
  // a loader and can be tried again.
  ctx->loader = cde;
  return 0;
}

void Cde_finalise(WenaxContext *ctx) {
  if (ctx == nullptr || ctx->loader == nullptr) return;
  Cde_State *cde = ctx->loader;
  CdeBlock *b = blockOf(cde);
  // Ends the live binding before the wait for jobs. Clearing the flag stops undo from
  // unregistering the same rows twice.
  if (b->settingsMapped) Pal_Properties_unregisterIntMap(ctx, b->settings);
  b->settingsMapped = 0;
  // Detached document jobs keep the context alive until the last one has ended.
  for (;;) {
    // The count is read under the mutex, but the mutex is released before waiting, as holding it
    // would block others that need it. A wake-up is no proof that all jobs are done, so the count
    // is read again each time.
    Pal_Thread_doMutexLock(&cde->mutex);
    int32_t running = cde->runningDocJobs;
    Pal_Thread_doMutexUnlock(&cde->mutex);
    if (running <= 0) break;
    Pal_Thread_semaphoreWait(&cde->jobsFinished);
  }
  Pal_Thread_semaphoreDestroy(&cde->jobsFinished);
  b->semaphoreMade = 0;
  const Edr_PropertyServices *p = loadServices();
  // Runs while ctx->loader is still set and the render buffer mutex still exists; both are gone
  // after the next two steps.
  if (cde->extendedRenderBuffer && p != nullptr && p->destroyRenderBuffer != nullptr) p->destroyRenderBuffer(ctx);
  // Cleared before the block is freed, so the accessors below find no loader and fall back to
  // their neutral results.
  ctx->loader = nullptr;
  undo(ctx, b);
}

void CDE_registerEdrPlugin(WenaxContext *ctx, Edr_PluginHook hook) {
  if (ctx != nullptr && ctx->loader != nullptr) ctx->loader->documentPlugin = hook;
}

// Replaces all four handlers together. Passing null for one removes it, and the wrappers below
// treat a missing handler as nothing to call.
void Cde_setExternalDocHandlers(WenaxContext *holder, Cde_CanHandleUrlFn canHandle, Cde_CheckLoadFn checkBeforeLoad,
                                Cde_CreateExternalFn create, Cde_DestroyExternalFn destroy) {
  if (holder == nullptr || holder->loader == nullptr) return;
  Cde_State *cde = holder->loader;
  cde->canHandleUrl = canHandle;
  cde->checkBeforeLoad = checkBeforeLoad;
  cde->createExternal = create;
  cde->destroyExternal = destroy;
}

int Cde_canUrlBeHandledExternally(WenaxContext *ctx, void *data, const Url *url) {
  if (ctx == nullptr || url == nullptr || ctx->loader == nullptr || ctx->loader->canHandleUrl == nullptr) return 0;
  return ctx->loader->canHandleUrl(data, url);
}

// Unlike the URL query, which answers 0, a missing handler is an error here because no document
// can be created.
long Cde_createExternalDocument(WenaxContext *holder, void *data, Edr *doc, const Url *url) {
  if (holder == nullptr || holder->loader == nullptr || holder->loader->createExternal == nullptr)
    return cde_err::kNoExternalHandler;
  return holder->loader->createExternal(data, doc, url);
}

void Cde_destroyExternalDocument(WenaxContext *holder, void *data, Edr *doc) {
  if (holder != nullptr && holder->loader != nullptr && holder->loader->destroyExternal != nullptr)
    holder->loader->destroyExternal(data, doc);
}

void Cde_setNavigationMode(WenaxContext *holder, int32_t mode) {
  if (holder != nullptr && holder->loader != nullptr) holder->loader->navigationMode = mode;
}

int32_t Cde_getNavigationMode(WenaxContext *ctx) {
  return ctx != nullptr && ctx->loader != nullptr ? ctx->loader->navigationMode : 0;
}

int Cde_extendedRenderBufferInUse(WenaxContext *ctx) {
  return ctx != nullptr && ctx->loader != nullptr && ctx->loader->extendedRenderBuffer ? 1 : 0;
}

long Cde_getAnchorBboxAndPage(Edr *doc, const char16_t *anchor, int32_t box[4], int32_t *page) {
  // Both outputs are reset before the arguments are checked, so even a kBadArgument return leaves
  // a zero box and page -1 in whichever was supplied.
  if (box != nullptr) std::memset(box, 0, 4 * sizeof(int32_t));
  if (page != nullptr) *page = -1;
  if (doc == nullptr || anchor == nullptr || box == nullptr || page == nullptr) return kBadArgument;
  int32_t type = 0;
  Edr_getDocType(doc, &type);
  if (type == edr_doctype::kMsWord || type == edr_doctype::kPdf || type == edr_doctype::kWordml) {
    // The result can be ignored because *page stays -1 when the anchor names no page, and that
    // value steers the look-up below.
    hasDigitsAfterPage(anchor, page);
    DocumentAgent *agent = Edr_getMatchedAgent(doc);
    if (agent != nullptr && agent->reserved13 != nullptr) {
      // The slot after isAttribute is the anchor-box operation; no agent fills it yet.
      auto anchorBox = reinterpret_cast<long (*)(Edr *, const char16_t *, int32_t *)>(agent->reserved13);
      long err = anchorBox(doc, anchor, box);
      if (err != 0) return err;
    }
  }
  // A page anchor needs no DOM look-up: "page-3" in a PDF returns page 2, with a zero box if the
  // agent offers no box operation. Other document types always come here with -1, even for such an
  // anchor.
  if (*page == -1) {
    const Edr_PropertyServices *p = loadServices();
    // A return of 0 does not mean the anchor was found; without the service the box stays as it is
    // and the page remains -1.
    if (p == nullptr || p->domGetAnchorBox == nullptr) return 0;
    return p->domGetAnchorBox(doc, anchor, box);
  }
  return 0;
}
