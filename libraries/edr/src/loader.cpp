// Loading a document: the "docTranslate" worker job that opens the resource, checks it, lets the agent
// registry choose the format agent, asks the host and runs the agent's translation, and the loader claim
// that allows one load per document at a time.
#include <cstring>

#include "agents/agent_list.h"
#include "edr/cde.h"
#include "edr/docmanager.h"
#include "edr/docprops.h"
#include "edr/doctracker.h"
#include "edr/events.h"
#include "edr/ondemand.h"
#include "edr/save.h"
#include "edr_record.h"
#include "fs/file.h"
#include "fs/filetype.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "pal/worker.h"
#include "properties/properties.h"
#include "services_internal.h"
#include "url/url.h"

namespace {

// Runs the loading of a document on a worker and keeps it to one load at a time. Cde_loadDoc takes
// the claim, joins the job of the load before, packs a LoadJob and has Edr_startDa queue it;
// translateDoc then runs translateSteps on the worker, and doTranslationCleanup reports the
// outcome, drops the claim and frees the LoadJob. The claim, the job handle and the abort flag
// live in the document record under loaderMutex. The claim ends with the cleanup, but the job
// handle stays until the next load or Edr_endDa joins it.
constexpr long kNoMemory = 1;
constexpr long kBadState = 8;
constexpr uint32_t kOpenFlags = 0x2000011;
constexpr uint32_t kOpenTopFlag = 0x4000000;
// Sizes up to and including this one count as small: 204799 is 200 * 1024 - 1, so for a remote
// file of 204800 bytes doTranslation no longer keeps a handle.
constexpr uint64_t kSmallRemoteSize = 204799;
constexpr uint32_t kResourceKindDocument = 2;
constexpr int32_t kLoadFlagCheckBit = 0x80;
constexpr const char *kTranslateFileSizeKey = "translateFileSize";
constexpr uint32_t kDefaultTranslateFileSize = 0xFFFFFFFFu;
constexpr char16_t kPlainTextMime[] = u"text/plain";
constexpr int32_t kPlainTextType = 31;

// Importers return these for encrypted documents; they are reported as serious errors.
constexpr long kSeriousCodes[] = {3846, 5981, 6145, 6153, 12808, 17669, 27909};
// For loads that never got a job, in Cde_loadDoc. It is kSeriousCodes without 6153, which at that
// stage is reported as a plain error.
constexpr long kStartSeriousCodes[] = {3846, 5981, 6145, 12808, 17669, 27909};
constexpr long kLevel23Codes[] = {3840, 6144, 12800, 27904, 30209};

template <size_t N>
bool among(long code, const long (&set)[N]) {
  for (long c : set)
    if (c == code) return true;
  return false;
}

// Made zeroed by Cde_loadDoc, which frees it itself if the job cannot be created; otherwise
// doTranslationCleanup releases it with all it still holds. file is null before the open and again
// once the agent has taken it, and started tells a load that ran from one cancelled in the queue.
struct LoadJob {
  WenaxContext *context;
  Url *urlCopy;
  Url *url;
  Edr *document;
  Edr_Object *root;
  Wenax_AgentLoadData *loadData;
  int32_t started;
  DocumentAgent *agent;
  File *file;
  const char16_t *mimeType;
  long result;
  int32_t loadFlags;
};



long checkFileSize(WenaxContext *ctx, File *file) {
  uint64_t size = 0;
  // A size that cannot be read does not stop the load; the limit is then not applied.
  if (File_getInfo(file, File_Info_Size, &size) != 0) return 0;
  if (size == 0) return cde_err::kEmptyFile;
  uint32_t limit = Pal_Properties_getInt(ctx, ctx->properties, kTranslateFileSizeKey, kDefaultTranslateFileSize);
  if (size > limit) return cde_err::kFileTooBig;
  return 0;
}

// Opens the resource: remote URLs through the tracker's resource cache.
long openResource(LoadJob *job, const Url *url) {
  WenaxContext *ctx = job->context;
  uint32_t flags = kOpenFlags;
  if (Edr_isTop(job->document)) flags |= kOpenTopFlag;
  uint32_t outFlags = 0;
  if (File_isRemoteUrl(ctx, url))
    return DocTracker_openResource(ctx, job->document, url, flags, &job->file, &outFlags, Edr_progressCallback,
                                   Edr_getId(job->document), kResourceKindDocument);
  return File_open(url, flags, &job->file, &outFlags, ctx);
}

long askHostToCheck(LoadJob *job, const Url *url, const Url *referrer) {
  Cde_State *cde = job->context->loader;
  if (cde == nullptr || cde->checkBeforeLoad == nullptr || !Edr_isTop(job->document)) return 0;
  Cde_LoadCheck check = {url, job->file, referrer, (job->loadFlags & kLoadFlagCheckBit) != 0 ? 1 : 0};
  int veto = 0;
  long err = cde->checkBeforeLoad(job->context, &check, job->document, &veto);
  // A veto ends the load in either case: with err 0 it becomes kVetoed, otherwise the hook's own
  // code is kept. An error without a veto ends it too.
  if (veto) return err != 0 ? err : cde_err::kVetoed;
  return err;
}

long confirmLoad(LoadJob *job) {
  WenaxContext *ctx = job->context;
  // With no event queue there is nobody to ask, and the load goes on.
  if (ctx->eventQueue == nullptr) return 0;
  Edr_ConfirmEvent confirm = {edr_event::kConfirmLoad, nullptr, 1, nullptr, nullptr};
  long err = Edr_Event_dispatchEdrConfirm(job->document, ctx->eventQueue, &confirm);
  if (err != 0) return err;
  return confirm.answer == 1 ? 0 : cde_err::kRefused;
}

long doTranslation(LoadJob *job, const Url *url) {
  File *duplicate = nullptr;
  // The agent takes the handle over, so a second one has to be made before translate runs. Its
  // result is not checked, because the load goes on with or without it.
  if (File_isRemoteUrl(job->context, url)) {
    uint64_t size = 0;
    if (File_getInfo(job->file, File_Info_Size, &size) == 0 && size <= kSmallRemoteSize)
      File_duplicateHandle(job->file, &duplicate);
  }
  File *file = job->file;
  // From here the handle is the agent's; left in the job, it would be closed again by the cleanup.
  job->file = nullptr;
  long err = job->agent->translate(job->context, job->agent, job->loadData, file, job->document, job->root);
  if (duplicate != nullptr) {
    uint64_t recorded = 0;
    Edr_getSize(job->document, &recorded);
    // The duplicate passes to the document only if the translation succeeded, the size now
    // recorded is still small and the document accepted it; otherwise it is closed here. The tests
    // stop at the first failure, so a failed load does not offer the handle at all.
    if (err != 0 || recorded > kSmallRemoteSize || Edr_setFileHandle(job->document, duplicate) != 0)
      File_close(duplicate);
  }
  return err;
}

// The agent of the file: the registry's choice from its contents, MIME type and extension, or the plain-text
// agent for a load that asks for it.
long chooseAgent(LoadJob *job) {
  if ((job->loadFlags & Cde_LoadFlag_PlainText) == 0)
    return AgentList_evaluateContentAndExt(job->context, job->file, &job->mimeType, &job->agent);
  int32_t score = 0;
  long err = AgentList_evaluateMimeTypeOnly(job->context, kPlainTextMime, &score, &job->agent);
  // Without an agent the MIME type stays null, and translateSteps turns the null agent into
  // kNoAgent.
  if (err == 0 && job->agent != nullptr) err = File_getMimeStringFromType(kPlainTextType, &job->mimeType);
  return err;
}

// Parses the referrer the URL carries; a referrer the document may not send is taken off the URL.
long takeReferrer(LoadJob *job, Url *url, Url **referrer) {
  *referrer = nullptr;
  const char *text = Url_getReferer(url);
  if (text == nullptr) return 0;
  *referrer = Url_createFromUtf8(text);
  if (*referrer == nullptr) return kNoMemory;
  // Only the URL loses the referrer: the parsed one is still handed back, so the host's check gets
  // it. The URL changed is the job's copy, not job->url.
  if (!Edr_checkSendHttpReferrer(job->document, url, *referrer)) Url_setReferer(url, nullptr);
  return 0;
}

// A chain in which the first error skips every later step and becomes the result. The open comes
// first because the host check, the size check and the choice of agent work on the open file, and
// nothing is translated before confirmLoad has agreed.
long translateSteps(LoadJob *job) {
  Edr *doc = job->document;
  Url *url = job->urlCopy;
  // The flag is read once, before anything is opened; an Edr_abortDa that comes later acts through
  // Worker_shutdown.
  if (Edr_isAbortedDa(doc)) return cde_err::kRefused;
  Url *referrer = nullptr;
  long err = url != nullptr ? takeReferrer(job, url, &referrer) : 0;
  // A document already loading on demand needs no open, host check or translation here. The same
  // test after doTranslation catches a document that turned to on-demand loading during this load.
  if (err == 0 && Edr_getOnDemandLoading(doc)) {
    err = Cde_onDemandProcess(doc);
  } else if (err == 0) {
    if (url == nullptr) err = kNoMemory;
    if (err == 0) err = openResource(job, url);
    if (err == 0) err = askHostToCheck(job, url, referrer);
    if (err == 0) err = checkFileSize(job->context, job->file);
    if (err == 0) err = Edr_setSourceUrl(doc, url);
    if (err == 0) {
      err = chooseAgent(job);
      if (err == 0 && job->agent == nullptr) err = cde_err::kNoAgent;
    }
    if (err == 0) err = Edr_setMatchedAgent(doc, job->agent);
    if (err == 0) err = confirmLoad(job);
    if (err == 0 && job->mimeType != nullptr)
      err = Edr_setMime(doc, job->mimeType, File_getTypeFromMimeString(job->mimeType, ustrlen(job->mimeType)));
    if (err == 0) err = doTranslation(job, url);
    // A later save over the source checks that nobody changed the file meanwhile.
    if (err == 0) Edr_storeLastSaveTime(doc, url);
    if (err == 0 && Edr_getOnDemandLoading(doc)) err = Cde_onDemandProcess(doc);
  }
  Url_destroy(referrer);
  return err;
}

void translateDoc(void *data) {
  auto *job = static_cast<LoadJob *>(data);
  // On a failed copy started stays 0, but the nonzero result still makes reportOutcome send a
  // memory error and not "Aborted". A null job->url is let through and fails in translateSteps,
  // unless the document loads on demand.
  if (job->url != nullptr && (job->urlCopy = Url_copy(job->url)) == nullptr) {
    job->result = kNoMemory;
    return;
  }
  Edr_Event_dispatchInfo(job->document, edr_event::kInfoLoadStarted, 0);
  job->started = 1;
  job->result = translateSteps(job);
}

// The error event of a finished load: its level and message by code.
void reportOutcome(LoadJob *job, long code) {
  Edr *doc = job->document;
  // 25088 counts as success, here and in the cleanup's test for clearing passwords.
  if (code == 25088) code = 0;
  if (code == 0) {
    // A job cancelled before it ran has result 0 and started 0, so success alone does not prove
    // that anything was loaded.
    if (job->started)
      Edr_Event_dispatchInfo(doc, edr_event::kInfoLoadFinished, 0);
    else
      Edr_Event_dispatchError(doc, edr_event::kLevelAbort, 0, u"Aborted");
    return;
  }
  int32_t level = edr_event::kLevelError;
  const char16_t *message = nullptr;
  bool formatted = false;
  if (code == cde_err::kNoMimeType) {
    message = u"No mimetype available";
  } else if (code == cde_err::kNoAgent || code == cde_err::kExtensionDiffers) {
    level = 0;
    // The type chooseAgent found, or null if it found none.
    message = job->mimeType;
  } else if (code == cde_err::kEmptyRefused) {
    level = 1;
    message = u"No data received";
  } else if (code == cde_err::kStatus205) {
    level = 2;
    message = u"Received HTTP Status 205 from server";
  } else if (code == cde_err::kStopped || code == cde_err::kRefused) {
    level = edr_event::kLevelAbort;
    formatted = true;
  } else if (code == cde_err::kVetoed) {
    level = 7;
    formatted = true;
  } else if (code == 28419) {
    level = 17;
    formatted = true;
  } else if (among(code, kLevel23Codes)) {
    level = 23;
    formatted = true;
  } else if (among(code, kSeriousCodes)) {
    level = edr_event::kLevelSerious;
    formatted = true;
  } else {
    formatted = true;
  }
  if (formatted) message = Error_format(code);
  Edr_Event_dispatchError(doc, level, code, message);
}

void doTranslationCleanup(void *data) {
  auto *job = static_cast<LoadJob *>(data);
  Edr *doc = job->document;
  long code = job->result;
  // A shutdown can make a step fail with some other code, so a failure during one is reported as
  // kStopped: 6145, for instance, goes out at the abort level and not as a serious error. A result
  // of 0 is kept.
  if (code != 0 && Pal_Thread_testShutdown() == cde_err::kStopped) code = cde_err::kStopped;
  Edr_Obj_releaseHandle(doc, job->root);
  job->root = nullptr;
  // A load that did not succeed leaves nothing to save, so the passwords it was given go at once.
  if (code != 0 && code != 25088) Edr_clearPasswords(doc);
  reportOutcome(job, code);
  job->result = code;
  // Dropped after the report, so no new load can claim the document before this one's outcome was
  // sent. From here a new load may start, and the lines below touch only the job, not the
  // document.
  Edr_clearDaActive(doc);
  File_close(job->file);
  Url_destroy(job->urlCopy);
  Url_destroy(job->url);
  Wenax_AgentLoadData_destroy(&job->loadData);
  Pal_Mem_free(job);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// The loader claim.

int Edr_lockDaWorker(Edr *doc) {
  if (doc == nullptr) return 0;
  // Test and set happen under one lock, so of two callers at the same time just one gets 1.
  pal::MutexGuard lock(&doc->loaderMutex);
  if (doc->loaderActive) return 0;
  doc->loaderActive = 1;
  return 1;
}

void Edr_unlockDaWorker(Edr *doc) { Edr_clearDaActive(doc); }

void Edr_clearDaActive(Edr *doc) {
  if (doc == nullptr) return;
  pal::MutexGuard lock(&doc->loaderMutex);
  doc->loaderActive = 0;
}

long Edr_startDa(Edr *doc, Edr_DaJobFn jobFunction, void *jobData, Edr_DaJobFn doneFunction) {
  if (doc == nullptr) return kBadState;
  Edr_DocManager_resetState(doc);
  Edr_DocManager_activityStarted(doc);
  // Held until loaderJob is stored. A job that starts at once waits in Edr_isAbortedDa or
  // Edr_clearDaActive until then, and an abort cannot slip in between and miss the handle.
  pal::MutexGuard lock(&doc->loaderMutex);
  doc->loaderActive = 1;
  Worker_Job *job = nullptr;
  long err = Worker_createInternal(doc->context, &job, worker::kDocTranslate.priority, jobFunction, jobData,
                                   doneFunction, worker::kDocTranslate.stackNeeded, worker::kDocTranslate.name);
  // Without a job the completion does not run, so the claim is undone here and jobData stays with
  // the caller.
  if (err != 0) {
    doc->loaderActive = 0;
    doc->loadAborted = 0;
    doc->loaderJob = nullptr;
    return err;
  }
  doc->loaderJob = job;
  return 0;
}

void Edr_endDa(Edr *doc) {
  if (doc == nullptr) return;
  Worker_Job *job;
  {
    // The handle is taken out under the lock, so only one caller joins it, but the join waits
    // until the lock is released: the job's cleanup needs the same mutex in Edr_clearDaActive and
    // could not finish otherwise.
    pal::MutexGuard lock(&doc->loaderMutex);
    job = doc->loaderJob;
    doc->loaderJob = nullptr;
    doc->loaderActive = 0;
  }
  if (job == nullptr) return;
  Worker_shutdown(job);
  Worker_join(job);
}

long Edr_abortDa(Edr *doc) {
  if (doc == nullptr) return 0;
  pal::MutexGuard lock(&doc->loaderMutex);
  // Set even with no job present. The shutdown is only a request and is not waited for; asking
  // under the mutex keeps Edr_endDa or a new load from taking and joining the handle meanwhile.
  doc->loadAborted = 1;
  return doc->loaderJob != nullptr ? Worker_shutdown(doc->loaderJob) : 0;
}

int Edr_isAbortedDa(Edr *doc) {
  if (doc == nullptr) return 0;
  pal::MutexGuard lock(&doc->loaderMutex);
  return doc->loadAborted;
}

// ---------------------------------------------------------------------------------------------------------
// Starting a load.

long Cde_loadDoc(WenaxContext *ctx, Edr *doc, Url *url, Wenax_AgentLoadData *loadData, int32_t loadFlags) {
  // url and loadData belong to this function from the call on, so every early return destroys
  // them.
  if (ctx == nullptr || doc == nullptr) {
    Url_destroy(url);
    Wenax_AgentLoadData_destroy(&loadData);
    return kBadState;
  }
  // A load already under way is no error: the new request is dropped and 0 returned.
  if (!Edr_lockDaWorker(doc)) {
    Url_destroy(url);
    Wenax_AgentLoadData_destroy(&loadData);
    return 0;
  }
  // The previous load has finished (its claim is gone): its job is joined here.
  {
    Worker_Job *previous;
    {
      // The claim was taken above, so no other load can store a handle now. As in Edr_endDa, the
      // join is done outside the mutex.
      pal::MutexGuard lock(&doc->loaderMutex);
      previous = doc->loaderJob;
      doc->loaderJob = nullptr;
    }
    if (previous != nullptr) {
      Worker_shutdown(previous);
      Worker_join(previous);
    }
  }
  auto *job = static_cast<LoadJob *>(Pal_Mem_calloc(1, sizeof(LoadJob)));
  if (job == nullptr) {
    Edr_clearDaActive(doc);
    Url_destroy(url);
    Wenax_AgentLoadData_destroy(&loadData);
    return kNoMemory;
  }
  job->context = ctx;
  job->url = url;
  job->document = doc;
  job->loadData = loadData;
  job->loadFlags = loadFlags;
  Edr_getRoot(doc, &job->root);
  long err = Edr_startDa(doc, translateDoc, job, doTranslationCleanup);
  if (err == 0) return 0;

  Edr_Obj_releaseHandle(doc, job->root);
  int32_t level = among(err, kStartSeriousCodes) ? edr_event::kLevelSerious : edr_event::kLevelError;
  // The caller gets the result of sending the event, not err, so a failed start that was reported
  // returns 0. If the event could not be sent, the activity begun in Edr_startDa is completed
  // here.
  long dispatched = Edr_Event_dispatchError(doc, level, err, Error_format(err));
  if (dispatched != 0) Edr_DocManager_activityCompleted(doc);
  Edr_clearDaActive(doc);
  Url_destroy(job->url);
  Wenax_AgentLoadData_destroy(&job->loadData);
  Pal_Mem_free(job);
  return dispatched;
}

// Needs no document, job or claim: it opens the resource directly, judges by content alone and
// closes it again. The type is set to 0 first, so a failed open leaves 0.
long Cde_getFileTypeFromFileContents(WenaxContext *ctx, const Url *url, int32_t *fileType) {
  if (fileType != nullptr) *fileType = 0;
  if (ctx == nullptr || url == nullptr || fileType == nullptr) return 16;
  File *file = nullptr;
  uint32_t outFlags = 0;
  long err = File_open(url, kOpenFlags, &file, &outFlags, ctx);
  if (err != 0) return err;
  int32_t score = 0;
  DocumentAgent *agent = nullptr;
  err = AgentList_evaluateContentOnly(ctx, file, &score, fileType, &agent);
  File_close(file);
  return err;
}
