// The loader and paging context that the engine context carries for all documents: the engine's list of
// documents, the count of detached document jobs still running, and the settings shared by all documents.
#pragma once

#include <cstdint>

#include "edr/edr.h"
#include "pal/thread.h"

struct Edr_StyleDefaults;
struct File;
struct Wenax_AgentLoadData;

typedef int (*Cde_CanHandleUrlFn)(void *context, const Url *url);
typedef long (*Cde_CreateExternalFn)(void *context, Edr *document, const Url *url);
typedef void (*Cde_DestroyExternalFn)(void *context, Edr *document);

struct Cde_State {
  Pal_Mutex mutex;  // guards the running-job count and the document list
  Edr *docListHead;
  int32_t docListCount;  // insertions so far; only grows
  int32_t runningDocJobs;
  Pal_Semaphore jobsFinished;  // signalled when the running-job count reaches 0
  int32_t flowMode;
  int32_t flowWidth;
  int32_t flowHeight;
  int32_t fontSize;
  Edr_StyleDefaults *styleDefaults;
  int32_t reflowRejectWidth;
  int32_t reflowRejectHeight;
  int32_t thumbMinSize;
  int32_t thumbMaxSize;
  int32_t thumbRes;
  int32_t thumbHqMultiplier;
  int32_t incrementalLayout;
  int32_t navigationMode;
  int32_t navigationSetting;  // bit 0: the keyboard focus steps to the nearest item in a direction
  Cde_CanHandleUrlFn canHandleUrl;
  long (*checkBeforeLoad)(WenaxContext *ctx, const struct Cde_LoadCheck *check, Edr *document, int *veto);
  Cde_CreateExternalFn createExternal;
  Cde_DestroyExternalFn destroyExternal;
  int32_t renderBufferState;  // the claim count of the render buffers
  Pal_Mutex renderBufferMutex;
  void *renderBuffers;  // the claimed buffer set, owned by the page store's render-buffer claims
  int32_t extendedRenderBuffer;
  int32_t onDemandPagesBefore;
  int32_t onDemandPagesAfter;
  Edr_PluginHook documentPlugin;
  int32_t options;  // the value given to Cde_initialise; bit 0 gives document queues a thread of their own
};

// Errors of loading.
namespace cde_err {
constexpr long kNoMimeType = 20736;    // no format agent is available for the file
constexpr long kNoAgent = 20737;       // no agent recognises the file
constexpr long kEmptyRefused = 20738;  // the file is empty and empty files are not allowed
constexpr long kExtensionDiffers = 20739;
constexpr long kStatus205 = 20740;
constexpr long kRefused = 21250;  // the host refused the load, or the document's loading was aborted
constexpr long kVetoed = 21251;   // the host's check-before-load handler vetoed it
constexpr long kNoExternalHandler = 21252;
constexpr long kEmptyFile = 783;
constexpr long kFileTooBig = 877;
constexpr long kStopped = 51;
}  // namespace cde_err

// The record the check-before-load handler receives.
struct Cde_LoadCheck {
  const Url *url;
  File *file;
  const Url *referrer;
  int32_t flag;  // bit 7 of the load flags
};
typedef long (*Cde_CheckLoadFn)(WenaxContext *ctx, const Cde_LoadCheck *check, Edr *document, int *veto);

long Cde_initialise(WenaxContext *ctx, const Url *resourceUrl, int32_t value);
void Cde_finalise(WenaxContext *ctx);
void CDE_registerEdrPlugin(WenaxContext *ctx, Edr_PluginHook hook);

// A load flag: the file is read as plain text by the agent that takes "text/plain", whatever its contents
// look like (a text file holding XML or markup, shown as a text editor shows it).
constexpr int32_t Cde_LoadFlag_PlainText = 0x100;

// Loading. The URL and load data become the callee's in every case.
long Cde_loadDoc(WenaxContext *ctx, Edr *document, Url *url, Wenax_AgentLoadData *loadData, int32_t loadFlags);
typedef void (*Edr_DaJobFn)(void *data);
long Edr_startDa(Edr *document, Edr_DaJobFn jobFunction, void *jobData, Edr_DaJobFn doneFunction);
void Edr_endDa(Edr *document);
int Edr_lockDaWorker(Edr *document);
void Edr_unlockDaWorker(Edr *document);
void Edr_clearDaActive(Edr *document);
long Edr_abortDa(Edr *document);
int Edr_isAbortedDa(Edr *document);
long Cde_getFileTypeFromFileContents(WenaxContext *ctx, const Url *url, int32_t *fileType);

// The reflow mode of the context's documents: 0 none, 1 and 3 to a width, 2 to a width and a height (each at
// least one inch), sizes in 16.16 inches. The document gets information 27 (reflow on) or 28 (off); the result
// is that dispatch's, 0 without a loader context.
long Cde_setFlowMode(WenaxContext *ctx, Edr *document, int32_t mode, int32_t width, int32_t height);
// The loader context's flow mode with its width and height, read under the lock its setter takes: layouts of
// other documents read it while a load sets it. All 0 without a loader context.
void Cde_getFlowMode(const Cde_State *cde, int32_t *mode, int32_t *width, int32_t *height);

// The host's handlers for documents it shows itself.
void Cde_setExternalDocHandlers(WenaxContext *contextHolder, Cde_CanHandleUrlFn canHandle,
                                Cde_CheckLoadFn checkBeforeLoad, Cde_CreateExternalFn create,
                                Cde_DestroyExternalFn destroy);
int Cde_canUrlBeHandledExternally(WenaxContext *ctx, void *data, const Url *url);
long Cde_createExternalDocument(WenaxContext *contextHolder, void *data, Edr *document, const Url *url);
void Cde_destroyExternalDocument(WenaxContext *contextHolder, void *data, Edr *document);
void Cde_setNavigationMode(WenaxContext *contextHolder, int32_t mode);
int32_t Cde_getNavigationMode(WenaxContext *ctx);
int Cde_extendedRenderBufferInUse(WenaxContext *ctx);
long Cde_getAnchorBboxAndPage(Edr *document, const char16_t *anchor, int32_t box[4], int32_t *page);
