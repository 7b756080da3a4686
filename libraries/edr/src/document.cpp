// The document record: creation, teardown, strong and weak references, parents, frames and the engine's
// list of documents.
#include <cstddef>
#include <cstring>

#include "agents/progress.h"
#include "edr/annotations.h"
#include "edr/notes.h"
#include "document_internal.h"
#include "edr/cde.h"
#include "edr/changeset.h"
#include "edr/docprops.h"
#include "edr/docmanager.h"
#include "edr/doctracker.h"
#include "edr/events.h"
#include "edr/ondemand.h"
#include "edr/privdata.h"
#include "edr/trackchanges.h"
#include "edr/updateq.h"
#include "edr/views.h"
#include "pal/context.h"
#include "pal/event.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"
#include "services_internal.h"
#include "text/ustrdict.h"
#include "url/url.h"

namespace {

constexpr const char *kAuthorKey = "VorlixConfig_documentAuthor";
constexpr char kDefaultAuthor[] = "Tavelo User";
constexpr char16_t kSelfTarget[] = u"_self";
constexpr const char *kDestroyJobName = "(void(*)(void*))destroyDocCallback";
constexpr int32_t kDestroyJobStack = 8192;
constexpr int32_t kInitialReferrerPolicy = 3;
constexpr int32_t kUnknownDocType = 321;
constexpr int32_t kDocumentEventClass = 3;
constexpr int32_t kOnLoad = 0;

// What creation has made so far, so that a failure undoes exactly that.
enum : uint32_t {
  kMadeLoaderMutex = 1u << 0,
  kMadeTreeLock = 1u << 1,
  kMadeVisualLock = 1u << 2,
  kMadeMutex = 1u << 3,
  kMadeAuthorCallback = 1u << 4,
  kMadeEvents = 1u << 5,
  kMadeOnDemand = 1u << 6,
  kMadeMainHandler = 1u << 7,
  kMadeManagerMutex = 1u << 8,
  kMadeManager = 1u << 9,
  kMadeRedirection = 1u << 10,
  kMadeListed = 1u << 11,
  kMadeUpdateQ = 1u << 12,
  kMadeDisplayMutex = 1u << 13,
  kMadeDisplay = 1u << 14,
  kMadeInsecureSemaphore = 1u << 15,
  kMadeChangeSets = 1u << 16,
  kMadeSharedRuleMutex = 1u << 17,
  // Not a creation step: teardown sets it as the only bit on a record kept for weak holders, and
  // Edr_WeakRef_destroy frees only records that carry it.
  kMadeTombstone = 1u << 31,
};

// Null when the document has no context or the context no loader; callers then skip the shared
// document list and the job count.
Cde_State *loaderOf(const Edr *doc) { return doc->context != nullptr ? doc->context->loader : nullptr; }

int trackChangesOn(WenaxContext *ctx) { return TrackChanges_featureEnabled(ctx); }

// Registers the configured author's name with the tracked changes and keeps the id it gets.
int32_t docAuthorChangedCallback(WenaxContext *ctx, void *data, const char *, int32_t) {
  Edr *doc = static_cast<Edr *>(data);
  char *name = Pal_Properties_getStringChar(ctx, ctx->properties, kAuthorKey, kDefaultAuthor);
  int32_t id = 0;
  // When the name cannot be read or registered, the earlier author id stays in use.
  if (name != nullptr && TrackChanges_addAuthor(ctx, name, &id) == 0) doc->trackAuthorId = id;
  Pal_Mem_free(name);
  return 0;
}

void destroySelections(Edr *doc, Edr_VisualBlock *visual) {
  const Edr_DocumentServices *d = EDR_SERVICE(document);
  // The editing layer expects the third list to go first.
  static constexpr int kOrder[3] = {2, 0, 1};
  for (int i : kOrder) {
    if (visual->selections[i] != nullptr && d != nullptr && d->selectionListDestroy != nullptr)
      d->selectionListDestroy(doc, visual->selections[i]);
    // Cleared so that a second call finds nothing: teardown calls this early and freeRecordMemory
    // calls it again before the block is freed.
    visual->selections[i] = nullptr;
  }
}

// The last step of a document's life, run by teardown when there are no weak holders and otherwise
// by the drop of the last weak reference. The document's mutex must not be held, since it is
// destroyed here.
void freeRecordMemory(Edr *doc) {
  Progress_destroy(doc->progress);
  doc->progress = nullptr;
  Pal_Thread_doMutexDestroy(&doc->mutex);
  if (doc->made & kMadeSharedRuleMutex) Pal_Thread_doMutexDestroy(&doc->sharedRuleMutex);
  if (doc->visual != nullptr) destroySelections(doc, doc->visual);
  Pal_Mem_free(doc->visual);
  Pal_Mem_free(doc);
}

// Applies one walk to every group the document owns outside and inside the main tree. Teardown
// runs it twice, first to finalise and then to delete, so no group is deleted while another is
// still to be finalised.
void finaliseGroupLists(Edr *doc, long (*walk)(Edr *, Edr_Object *)) {
  for (Edr_Object *obj = doc->unattached; obj != nullptr;) {
    // Read before the walk, because the deleting walk frees the object.
    Edr_Object *next = obj->next;
    walk(doc, obj);
    obj = next;
  }
  if (doc->contents != nullptr) walk(doc, doc->contents);
  if (doc->root != nullptr) walk(doc, doc->root);
  for (Edr_MasterPageEntry *e = doc->masterPages; e != nullptr; e = e->next)
    for (Edr_Object *g : e->pageGroups)
      if (g != nullptr) walk(doc, g);
  for (Edr_FillGroupEntry *e = doc->fillGroups; e != nullptr; e = e->next)
    if (e->group != nullptr) walk(doc, e->group);
}

// Undoes a creation that failed after the record and its visual block were made.
void undoCreate(Edr *doc) {
  WenaxContext *ctx = doc->context;
  const Edr_DocumentServices *d = EDR_SERVICE(document);
  const Edr_VisualServices *v = EDR_SERVICE(visual);
  const Edr_LayoutServices *l = EDR_SERVICE(layout);
  const Edr_StyleServices *s = EDR_SERVICE(style);
  // Steps with a bit are undone when the bit is set; those that leave a pointer, such as the style
  // data or the root, are undone when it is not null. The order runs backwards through
  // createSteps, so each part goes before the parts it was built on.
  uint32_t made = doc->made;
  if (made & kMadeChangeSets) Edr_ChangeSet_finalise(doc);
  if (made & kMadeInsecureSemaphore) Pal_Thread_semaphoreDestroy(&doc->insecureContent);
  Pal_Mem_free(doc->baseTarget);
  if ((made & kMadeDisplay) && v && v->displayFinDocument) v->displayFinDocument(doc);
  if (made & kMadeDisplayMutex) Pal_Thread_doMutexDestroy(&doc->displayMutex);
  if (made & kMadeUpdateQ) Edr_UpdateQ_destroy(doc);
  if (made & kMadeListed) Edr_DocList_remove(doc);
  if ((made & kMadeRedirection) && d && d->redirectionFinalise) d->redirectionFinalise(doc);
  if (made & kMadeManager) Edr_finaliseDocManager(doc);
  if (made & kMadeManagerMutex) Pal_Thread_doMutexDestroy(&doc->manager.mutex);
  if (doc->styleData != nullptr && s && s->styleDataDestroy) s->styleDataDestroy(doc, doc->styleData);
  if (doc->fontLanguage != nullptr && d && d->fontLangDestroy) d->fontLangDestroy(doc->fontLanguage);
  Ustrbuffer_finalise(&doc->fontList);
  if (made & kMadeMainHandler) Edr_Event_deregisterDocumentHandler(doc);
  if (made & kMadeOnDemand) Cde_onDemandDestroy(doc);
  if ((made & kMadeEvents) && d) {
    if (d->eventsQuiesce) d->eventsQuiesce(doc);
    if (d->eventsFinalise) d->eventsFinalise(doc);
  }
  // The visual block must exist here, which is why Edr_create frees the bare record itself when
  // that allocation failed.
  if (doc->visual->visualData != nullptr && v && v->destroyVisualData)
    v->destroyVisualData(ctx, doc->visual->visualData);
  if (doc->visual->layoutContext != nullptr && l && l->finaliseDoc) l->finaliseDoc(doc->visual->layoutContext);
  if (doc->root != nullptr) {
    edrFinaliseSubtree(doc, doc->root);
    edrDeleteSubtree(doc, doc->root);
  }
  // Must come before the record is freed, because the callback is registered with the document as
  // its data.
  if (made & kMadeAuthorCallback) Pal_Properties_unregisterCallback(ctx, kAuthorKey, docAuthorChangedCallback, doc);
  if (made & kMadeMutex) Pal_Thread_doMutexDestroy(&doc->mutex);
  if (made & kMadeVisualLock) RWLock_destroy(&doc->visual->lock);
  if (made & kMadeTreeLock) RWLock_destroy(&doc->treeLock);
  if (made & kMadeLoaderMutex) Pal_Thread_doMutexDestroy(&doc->loaderMutex);
  Pal_Mem_free(doc->visual);
  Pal_Mem_free(doc);
}

// Runs the steps of creation in order and sets a step's bit only after it succeeded. On an error
// it returns at once and cleans nothing up; Edr_create then calls undoCreate, which reads the
// bits. A new step that needs undoing needs its own bit or pointer, and a matching line in
// undoCreate and in teardown.
long createSteps(WenaxContext *ctx, Edr *doc) {
  const Edr_DocumentServices *d = EDR_SERVICE(document);
  const Edr_VisualServices *v = EDR_SERVICE(visual);
  const Edr_LayoutServices *l = EDR_SERVICE(layout);
  const Edr_StyleServices *s = EDR_SERVICE(style);
  long err;

  // Without a tracker the id stays 0, which the tracker's lookup by document id treats as no
  // document.
  if (ctx->docTracker != nullptr) {
    err = DocTracker_getNewEdrId(ctx->docTracker, &doc->id);
    if (err != 0) return err;
  }
  // Made before any step that sets a bit, because undoCreate reads through this block.
  doc->visual = static_cast<Edr_VisualBlock *>(Pal_Mem_calloc(1, sizeof(Edr_VisualBlock)));
  if (doc->visual == nullptr) return edr_err::kNoMemory;
  doc->visual->document = doc;
  if ((err = Pal_Thread_mutexInit(ctx, &doc->loaderMutex)) != 0) return err;
  doc->made |= kMadeLoaderMutex;

  doc->onDemandLoading = Pal_Properties_getInt(ctx, ctx->properties, "page.on.demand", 0) != 0;
  doc->referrerPolicy = kInitialReferrerPolicy;

  if ((err = RWLock_create(ctx, &doc->treeLock)) != 0) return err;
  doc->made |= kMadeTreeLock;
  if ((err = RWLock_create(ctx, &doc->visual->lock)) != 0) return err;
  doc->made |= kMadeVisualLock;
  if ((err = Pal_Thread_mutexInit(ctx, &doc->mutex)) != 0) return err;
  doc->made |= kMadeMutex;
  if ((err = Pal_Thread_mutexInit(ctx, &doc->sharedRuleMutex)) != 0) return err;
  doc->made |= kMadeSharedRuleMutex;
  doc->context = ctx;
  // The reference that Edr_create hands to its caller.
  doc->strongCount = 1;

  int featureOn = trackChangesOn(ctx);
  doc->trackDisplayState = featureOn;
  if (featureOn) {
    if ((err = Pal_Properties_registerCallback(ctx, kAuthorKey, docAuthorChangedCallback, doc, 1)) != 0) return err;
    doc->made |= kMadeAuthorCallback;
  }

  // The document counts as a frame of its own. The count is back at 1 when all child frames are
  // done, and checkFramesFinished looks for exactly that.
  doc->frameCount = 1;
  doc->manager.activityCount = 1;

  if ((err = Edr_Object_createGroup(doc, &doc->root, 0)) != 0) return err;
  Edr_Object_addHeader(doc->root, edr_hdr::kCountOne);

  if (l && l->initialiseDoc && (err = l->initialiseDoc(&doc->visual->layoutContext)) != 0) return err;
  if (v && v->createVisualData && (err = v->createVisualData(ctx, &doc->visual->visualData)) != 0) return err;
  if (d && d->eventsInitialise) {
    if ((err = d->eventsInitialise(doc)) != 0) return err;
    doc->made |= kMadeEvents;
  }
  if ((err = Cde_onDemandCreate(doc)) != 0) return err;
  doc->made |= kMadeOnDemand;
  // Without an event queue the handler is not registered, and the missing bit makes teardown skip
  // its removal.
  if (ctx->eventQueue != nullptr) {
    if ((err = Edr_Event_registerDocumentHandler(doc)) != 0) return err;
    doc->made |= kMadeMainHandler;
  }

  Ustrbuffer_initialise(&doc->fontList);
  if (d && d->fontLangCreate && d->fontLangCreate(&doc->fontLanguage) != 0) return edr_err::kNoMemory;
  doc->wordmlDrmlDirect = 0;
  doc->isOdt = 0;
  if (s && s->styleDataCreate && (err = s->styleDataCreate(doc, ctx->loader, &doc->styleData)) != 0) return err;
  if ((err = Pal_Thread_mutexInit(ctx, &doc->manager.mutex)) != 0) return err;
  doc->made |= kMadeManagerMutex;

  if ((err = Edr_initialiseDocManager(ctx, doc)) != 0) return err;
  doc->made |= kMadeManager;
  if (d && d->redirectionInitialise) {
    if ((err = d->redirectionInitialise(doc)) != 0) return err;
    doc->made |= kMadeRedirection;
  }
  // From here on Edr_DocList_traverse can find the document, although later steps may still fail
  // and take it off the list again.
  Edr_DocList_insert(doc);
  doc->made |= kMadeListed;
  doc->treeChangeCounter = 0;
  if ((err = Edr_UpdateQ_create(doc)) != 0) return err;
  doc->made |= kMadeUpdateQ;
  if ((err = Pal_Thread_mutexInit(ctx, &doc->displayMutex)) != 0) return err;
  doc->made |= kMadeDisplayMutex;
  if (v && v->displayInitDocument) {
    if ((err = v->displayInitDocument(doc)) != 0) return err;
    doc->made |= kMadeDisplay;
  }

  doc->baseTarget = ustrdup(kSelfTarget);
  if (doc->baseTarget == nullptr) return edr_err::kNoMemory;

  Cde_State *cde = ctx->loader;
  if (cde != nullptr && cde->documentPlugin != nullptr && (err = cde->documentPlugin(ctx, doc, &doc->plugin)) != 0)
    return err;

  if ((err = Pal_Thread_semaphoreInit(ctx, &doc->insecureContent, 1, 1)) != 0) return err;
  doc->made |= kMadeInsecureSemaphore;

  doc->lastModified = -1;
  doc->fileType = 0;
  doc->docType = kUnknownDocType;
  doc->autoDisplay = 1;
  doc->nestedDepth = 0;
  doc->editCallbacks = Edr_DocumentEditCallbacks{};

  if ((err = Edr_ChangeSet_initialise(doc)) != 0) return err;
  doc->made |= kMadeChangeSets;
  doc->annotationPermission = 0;
  doc->printQuality = 0;
  return 0;
}

// Whether the calling thread runs this document's loading or manager job, which teardown must join.
bool callingThreadRunsDocumentJob(Edr *doc, bool *loader) {
  const Edr_JobServices *j = EDR_SERVICE(jobs);
  *loader = false;
  // Without job services no job is recognised as this thread's, and the teardown runs directly.
  if (j == nullptr || j->runsOnCallingThread == nullptr) return false;
  bool onLoader = false;
  bool onManager = false;
  // The job pointer is read under the mutex with which teardown takes it away, so it cannot be
  // cleared between the test and the call.
  Pal_Thread_doMutexLock(&doc->loaderMutex);
  if (doc->loaderJob != nullptr) onLoader = j->runsOnCallingThread(doc->loaderJob) != 0;
  Pal_Thread_doMutexUnlock(&doc->loaderMutex);
  Pal_Thread_doMutexLock(&doc->manager.mutex);
  if (doc->manager.job != nullptr) onManager = j->runsOnCallingThread(doc->manager.job) != 0;
  Pal_Thread_doMutexUnlock(&doc->manager.mutex);
  *loader = onLoader;
  return onLoader || onManager;
}

// The job has no work of its own; the teardown sits in destroyDoc, which is passed as its
// completion.
void destroyDocCallback(void *) {}

// Hands the caller's last reference to a detached job, whose completion tears the document down on
// another thread. False when no job could be started.
bool deferTeardown(Edr *doc) {
  const Edr_JobServices *j = EDR_SERVICE(jobs);
  Cde_State *cde = loaderOf(doc);
  if (j == nullptr || j->createDetached == nullptr) return false;
  if (cde != nullptr) {
    Pal_Thread_doMutexLock(&cde->mutex);
    // Counted before the job starts, because the job may end at once and destroyDoc lowers the
    // count.
    cde->runningDocJobs++;
    Pal_Thread_doMutexUnlock(&cde->mutex);
  }
  long err = j->createDetached(doc->context, kDestroyJobName, kDestroyJobStack, destroyDocCallback, destroyDoc, doc);
  if (err == 0) return true;
  // No job will run destroyDoc, so the count is taken back here. The reference stays with the
  // caller, who goes on with the teardown itself.
  if (cde != nullptr) {
    Pal_Thread_doMutexLock(&cde->mutex);
    if (--cde->runningDocJobs == 0) Pal_Thread_semaphoreSignal(&cde->jobsFinished);
    Pal_Thread_doMutexUnlock(&cde->mutex);
  }
  return false;
}

// Takes the document apart once the strong count is 0. Jobs and handlers are stopped first, then
// events and the object tree go, then the data the tree may refer to, and the locks last. The
// steps depend on this order, so a new one belongs after everything that can still use what it
// frees. At the end the record is either freed or kept as a tombstone for weak holders.
void teardown(Edr *doc, bool onOwnLoaderThread) {
  WenaxContext *ctx = doc->context;
  const Edr_DocumentServices *d = EDR_SERVICE(document);
  const Edr_VisualServices *v = EDR_SERVICE(visual);
  const Edr_LayoutServices *l = EDR_SERVICE(layout);
  const Edr_StyleServices *s = EDR_SERVICE(style);
  const Edr_ImageServices *img = EDR_SERVICE(image);
  const Edr_JobServices *j = EDR_SERVICE(jobs);

  if (doc->made & kMadeOnDemand) Cde_onDemandShutdownCallbacks(doc);
  if (doc->plugin != nullptr) {
    // A plugin object starts with a pointer to its destroy function, which is also how
    // Edr_getPlugin recognises it.
    Edr_PluginDestroyFn destroy = *static_cast<Edr_PluginDestroyFn *>(doc->plugin);
    if (destroy != nullptr) destroy(doc->plugin);
    doc->plugin = nullptr;
  }
  // Balanced by the resume on the last line, which uses the local context because the record may
  // be gone by then.
  if (img && img->suspendDetached) img->suspendDetached(ctx);

  // The job is taken out under the mutex, so from here on this thread alone holds the pointer and
  // decides whether to join or detach it.
  Pal_Thread_doMutexLock(&doc->loaderMutex);
  Worker_Job *loaderJob = doc->loaderJob;
  doc->loaderJob = nullptr;
  doc->loaderActive = 0;
  Pal_Thread_doMutexUnlock(&doc->loaderMutex);
  if (loaderJob != nullptr && j && j->shutdown) j->shutdown(loaderJob);

  // Shut down before the loader job is waited for and finalised only after that job has ended or
  // been detached.
  if (doc->made & kMadeManager) Edr_shutdownDocManager(doc);

  // The write lock waits for threads that are inside the tree, and whoever takes the lock later
  // sees the flag.
  Edr_writeLockDocumentNonInterruptible(doc);
  doc->noMoreInsertions = 1;
  if (v && v->clearFocus) v->clearFocus(doc, doc->visual->visualData);
  Edr_writeUnlockDocument(doc);

  if (doc->made & kMadeMainHandler) Edr_Event_deregisterDocumentHandler(doc);
  if (loaderJob != nullptr && j) {
    // A job cannot wait for itself: when this thread runs it, the pool frees it once it returns.
    if (onOwnLoaderThread) {
      if (j->detach) j->detach(loaderJob);
    } else if (j->join) {
      j->join(loaderJob);
    }
  }

  if (doc->matchedAgent != nullptr && d && d->agentOnDemandCleanup) d->agentOnDemandCleanup(doc);

  if (doc->made & kMadeManager) Edr_finaliseDocManager(doc);
  if (doc->made & kMadeUpdateQ) {
    Edr_UpdateQ_freeze(doc);
    Edr_UpdateQ_walk(doc, 0);
  }

  if ((doc->made & kMadeEvents) && d && d->eventsQuiesce) d->eventsQuiesce(doc);

  if ((doc->made & kMadeRedirection) && d && d->redirectionFinalise) d->redirectionFinalise(doc);
  Pal_Mem_free(doc->baseTarget);
  doc->baseTarget = nullptr;
  if ((doc->made & kMadeDisplay) && v && v->displayFinDocument) v->displayFinDocument(doc);
  // Takes the loader's mutex, so a traversal in progress finishes collecting documents before this
  // one leaves the list and its memory can go.
  Edr_DocList_remove(doc);
  Pal_Mem_free(doc->title);
  doc->title = nullptr;
  destroySelections(doc, doc->visual);

  int featureOn = trackChangesOn(ctx);
  // After this the properties no longer hold the document as callback data, so a change of author
  // cannot reach freed memory.
  if (doc->made & kMadeAuthorCallback)
    Pal_Properties_unregisterCallback(ctx, kAuthorKey, docAuthorChangedCallback, doc);
  if (doc->trackCurrentChange != nullptr) {
    Edr_Obj_releaseHandle(doc, doc->trackCurrentChange);
    doc->trackCurrentChange = nullptr;
  }
  doc->tracking = 0;
  doc->trackDisplayState = featureOn;
  doc->trackNextChangeId = 0;

  Edr_Internal_finaliseAnnotations(doc, doc->annotations);
  Edr_Internal_finaliseNotes(doc, doc->endnotes);
  Edr_Internal_finaliseNotes(doc, doc->footnotes);
  if (doc->made & kMadeChangeSets) Edr_ChangeSet_finalise(doc);

  // First pass: objects are finalised while the visual data and the layout context still exist.
  // Those two are destroyed next, and the second pass deletes the objects.
  finaliseGroupLists(doc, edrFinaliseSubtree);
  if (doc->visual->visualData != nullptr && v && v->destroyVisualData)
    v->destroyVisualData(ctx, doc->visual->visualData);
  doc->visual->visualData = nullptr;
  if (doc->visual->layoutContext != nullptr && l && l->finaliseDoc) l->finaliseDoc(doc->visual->layoutContext);
  doc->visual->layoutContext = nullptr;

  finaliseGroupLists(doc, edrDeleteSubtree);
  doc->unattached = nullptr;
  doc->contents = nullptr;
  doc->root = nullptr;
  // The entries are freed only now because both passes go through them to reach their page groups.
  for (Edr_MasterPageEntry *e = doc->masterPages; e != nullptr;) {
    Edr_MasterPageEntry *next = e->next;
    Pal_Mem_free(e);
    e = next;
  }
  doc->masterPages = nullptr;
  for (Edr_FillGroupEntry *e = doc->fillGroups; e != nullptr;) {
    Edr_FillGroupEntry *next = e->next;
    Pal_Mem_free(e);
    e = next;
  }
  doc->fillGroups = nullptr;
  Ustrdict_destroy(doc->dictionary);
  doc->dictionary = nullptr;
  Url_destroy(doc->sourceUrl);
  Url_destroy(doc->saveTarget);
  Url_destroy(doc->baseUrl);
  doc->sourceUrl = doc->baseUrl = nullptr;
  doc->saveTarget = nullptr;
  Edr_Password_destroy(doc->sourcePassword);
  Edr_Password_destroy(doc->destinationPassword);
  doc->sourcePassword = doc->destinationPassword = nullptr;

  // Frozen and walked earlier, but destroyed only after the object tree is gone.
  if (doc->made & kMadeUpdateQ) Edr_UpdateQ_destroy(doc);
  // Events were quiesced before the tree was taken down and are finalised after it.
  if ((doc->made & kMadeEvents) && d && d->eventsFinalise) d->eventsFinalise(doc);
  if (doc->made & kMadeOnDemand) Cde_onDemandDestroy(doc);
  destroyPrivDataTable(doc);
  for (Edr_DynamicHandler *h = doc->dynamicHandlers; h != nullptr;) {
    Edr_DynamicHandler *next = h->next;
    Pal_Mem_free(h->name);
    Pal_Mem_free(h);
    h = next;
  }
  doc->dynamicHandlers = nullptr;
  for (int32_t i = 0; i < doc->sharedRuleCount; i++)
    if (doc->sharedRules[i].rule != nullptr && s && s->ruleDestroy) s->ruleDestroy(doc->sharedRules[i].rule);
  Pal_Mem_free(doc->sharedRules);
  doc->sharedRules = nullptr;
  doc->sharedRuleCount = doc->sharedRuleCapacity = 0;
  if (doc->fontLanguage != nullptr && d && d->fontLangDestroy) d->fontLangDestroy(doc->fontLanguage);
  doc->fontLanguage = nullptr;
  for (int32_t i = 0; i < doc->embeddedFontCount; i++)
    if (d && d->fontEmbeddedDestroy) d->fontEmbeddedDestroy(doc->embeddedFonts[i]);
  Pal_Mem_free(doc->embeddedFonts);
  doc->embeddedFonts = nullptr;
  Ustrbuffer_finalise(&doc->fontList);
  if (doc->styleData != nullptr && s && s->styleDataDestroy) s->styleDataDestroy(doc, doc->styleData);
  doc->styleData = nullptr;
  Edr_deleteCertInfo(doc);
  Pal_Mem_free(doc->mimeType);
  doc->mimeType = nullptr;

  // Comes after the manager itself is finalised but before its mutex is destroyed.
  if (doc->made & kMadeManager) Edr_DocManager_activityFinalise(doc);

  Pal_Thread_doMutexDestroy(&doc->manager.mutex);
  Pal_Thread_doMutexDestroy(&doc->displayMutex);
  RWLock_destroy(&doc->visual->lock);
  Pal_Thread_doMutexDestroy(&doc->loaderMutex);
  Pal_Thread_semaphoreDestroy(&doc->insecureContent);
  RWLock_destroy(&doc->treeLock);
  edrCloseDocumentFile(doc->inputFile);
  edrCloseDocumentFile(doc->outputFile);
  doc->inputFile = doc->outputFile = nullptr;
  doc->textOutput = nullptr;
  if (v && v->drawingInfoDestroy) v->drawingInfoDestroy(doc);
  doc->drawingInfo = nullptr;

  // Weak holders on other threads change the count under this mutex, so the choice between freeing
  // and keeping the record is made while holding it.
  Pal_Thread_doMutexLock(&doc->mutex);
  if (doc->weakCount > 0) {
    // The tombstone keeps what weak holders may still read.
    int32_t weak = doc->weakCount;
    int32_t frames = doc->frameCount;
    Progress *progress = doc->progress;
    Edr_VisualBlock *visual = doc->visual;
    // The held mutex is the first field and stays untouched; so does the id, which weak holders read
    // without the mutex (event receivers, while the teardown runs on another thread).
    constexpr size_t kKept = offsetof(Edr, strongCount);
    constexpr size_t kId = offsetof(Edr, id);
    constexpr size_t kAfterId = kId + sizeof(doc->id);
    char *bytes = reinterpret_cast<char *>(doc);
    std::memset(bytes + kKept, 0, kId - kKept);
    std::memset(bytes + kAfterId, 0, sizeof(Edr) - kAfterId);
    // One more than the holders, as a reference of this function's own. With 2 holders the count
    // is 3, so the record survives the dispatch below even if both let go meanwhile.
    doc->weakCount = weak + 1;
    doc->frameCount = frames;
    doc->context = ctx;
    doc->progress = progress;
    doc->visual = visual;
    doc->beingDestroyed = 1;
    // Replaces all creation bits: nothing they stood for is left to be undone.
    doc->made = kMadeTombstone;
    Pal_Thread_doMutexUnlock(&doc->mutex);
    // Sent without the mutex and only while the queue still accepts work.
    if (ctx != nullptr && ctx->eventQueue != nullptr && !Event_isFrozen(ctx->eventQueue))
      Edr_Event_dispatchInfo(doc, edr_event::kInfoNestedGone, 0);
    // Gives up the extra reference. If it was the last, the record is freed here, so the document
    // must not be used after this line.
    Edr_WeakRef_destroy(asWeak(doc));
  } else {
    Pal_Thread_doMutexUnlock(&doc->mutex);
    freeRecordMemory(doc);
  }

  if (img && img->resumeDetached) img->resumeDetached(ctx);
}

// The document-loaded activation of the content object ("onload" of the document class); 19 when the
// document has no content object.
long activateContent(Edr *doc) {
  Edr_Object *content = Edr_getContentObject(doc);
  if (content == nullptr) return edr_err::kNotFound;
  Edr_DomEvent event{};
  event.eventClass = kDocumentEventClass;
  event.type = kOnLoad;
  long err = Edr_Obj_activate(doc, content, &event);
  // The content object came with a handle, which is given back whether or not the activation
  // succeeded.
  Edr_Obj_releaseHandle(doc, content);
  return err;
}

}  // namespace

long Edr_initialise(void) { return 0; }
void Edr_finalise(void) {}

// Creates a document with one strong reference, which the caller returns with Edr_destroy. Both
// outputs are null after a failure, and everything made up to then is undone.
long Edr_create(WenaxContext *ctx, Edr **document, Edr_Object **rootGroup) {
  if (document != nullptr) *document = nullptr;
  if (rootGroup != nullptr) *rootGroup = nullptr;
  if (ctx == nullptr || document == nullptr) return edr_err::kBadArgument;
  Edr *doc = static_cast<Edr *>(Pal_Mem_calloc(1, sizeof(Edr)));
  if (doc == nullptr) return edr_err::kNoMemory;
  doc->classWord = edr_class::kNotSet;
  doc->lastUniqueId = -1;
  doc->lastSaveTime = -1;
  doc->context = ctx;
  long err = createSteps(ctx, doc);
  if (err != 0) {
    // Without the visual block no step with a bit has run, so freeing the record is enough;
    // undoCreate could not run without it.
    if (doc->visual == nullptr) {
      Pal_Mem_free(doc);
    } else {
      undoCreate(doc);
    }
    return err;
  }
  *document = doc;
  // The reference to the root made during creation passes to a caller who asks for the root group
  // and is released for one who does not.
  if (rootGroup != nullptr) {
    *rootGroup = doc->root;
  } else {
    Edr_Object_releaseReference(doc, doc->root);
  }
  return 0;
}

// Gives up one strong reference and tears the document down with the last. With a count of 3, two
// calls only lower it and the third starts the teardown. The loop is there because the count can
// change while the mutex is released for the job check.
long Edr_destroy(Edr *doc) {
  if (doc == nullptr) return 0;
  for (;;) {
    Pal_Thread_doMutexLock(&doc->mutex);
    int32_t count = doc->strongCount;
    if (count <= 0) {
      // A release without a reference: the document is not torn down twice.
      Pal_Thread_doMutexUnlock(&doc->mutex);
      return 0;
    }
    if (count > 1) {
      doc->strongCount--;
      Pal_Thread_doMutexUnlock(&doc->mutex);
      return 0;
    }
    // Released because the check below takes the loader and manager mutexes, and deferTeardown the
    // loader's state mutex.
    Pal_Thread_doMutexUnlock(&doc->mutex);

    bool onLoader = false;
    bool onJob = callingThreadRunsDocumentJob(doc, &onLoader);
    // A thread that runs one of the document's own jobs would have to wait for itself. The count
    // stays 1, and the detached job calls Edr_destroy again from another thread.
    if (onJob && deferTeardown(doc)) return 0;

    Pal_Thread_doMutexLock(&doc->mutex);
    // Someone may have turned a weak reference into a strong one in the meantime. The count is
    // then 2, and the next round lowers it instead of tearing down.
    if (doc->strongCount != 1) {
      Pal_Thread_doMutexUnlock(&doc->mutex);
      continue;
    }
    // Count and flag change under the same lock, so Edr_WeakRef_getEdr either got its reference
    // before this point or gets none.
    doc->strongCount = 0;
    doc->beingDestroyed = 1;
    Pal_Thread_doMutexUnlock(&doc->mutex);
    // The flag is also needed when no job could be started, so that teardown detaches the loader
    // job rather than joining it.
    teardown(doc, onLoader);
    return 0;
  }
}

// Gives up the caller's reference through a detached job, whichever thread calls, while
// Edr_destroy uses a job only when it is called from one of the document's own.
void edrDestroyDetached(Edr *doc) {
  if (doc == nullptr) return;
  const Edr_JobServices *j = EDR_SERVICE(jobs);
  if (Cde_State *cde = loaderOf(doc); cde != nullptr) {
    Pal_Thread_doMutexLock(&cde->mutex);
    cde->runningDocJobs++;
    Pal_Thread_doMutexUnlock(&cde->mutex);
  }
  long err = j != nullptr && j->createDetached != nullptr
                 ? j->createDetached(doc->context, kDestroyJobName, kDestroyJobStack, destroyDocCallback, destroyDoc,
                                     doc)
                 : edr_err::kBadState;
  // Without a job the teardown runs here; destroyDoc counts the job as ended either way.
  if (err != 0) destroyDoc(doc);
}

void destroyDoc(void *document) {
  Edr *doc = static_cast<Edr *>(document);
  // Read before the release, which may free the document.
  WenaxContext *ctx = doc != nullptr ? doc->context : nullptr;
  Edr_destroy(doc);
  Cde_State *cde = ctx != nullptr ? ctx->loader : nullptr;
  if (cde == nullptr) return;
  Pal_Thread_doMutexLock(&cde->mutex);
  // Balances the count raised by deferTeardown or edrDestroyDetached. When the last job ends, the
  // semaphore tells a waiter that none is left.
  if (--cde->runningDocJobs == 0) Pal_Thread_semaphoreSignal(&cde->jobsFinished);
  Pal_Thread_doMutexUnlock(&cde->mutex);
}

// For callers who already hold a strong reference, since it does not check for a teardown. From a
// weak reference use Edr_WeakRef_getEdr.
void Edr_createReference(Edr *doc) {
  if (doc == nullptr) return;
  DocMutex lock(doc);
  doc->strongCount++;
}

// Drops a reference only if it is not the last, so it cannot start a teardown. At a count of 2 it
// returns 1 and leaves 1; at 1 it returns 0 and changes nothing.
int Edr_removeReferenceFL(Edr *doc) {
  if (doc == nullptr) return 0;
  DocMutex lock(doc);
  if (doc->strongCount < 2) return 0;
  doc->strongCount--;
  return 1;
}

void Edr_assertHasRefs(Edr *) {}

// A weak reference is the record's address plus a share in the weak count. It keeps the memory
// readable but not the document alive. A null document gives a null reference and success.
long Edr_WeakRef_create(Edr_WeakRef **weak, Edr *doc) {
  if (weak == nullptr) return edr_err::kBadArgument;
  *weak = nullptr;
  if (doc == nullptr) return 0;
  Edr_WeakRef_createReference(doc);
  *weak = asWeak(doc);
  return 0;
}

void Edr_WeakRef_createReference(Edr *doc) {
  if (doc == nullptr) return;
  DocMutex lock(doc);
  doc->weakCount++;
}

// Turns a weak reference into a strong one that the caller returns with Edr_destroy. A document in
// teardown gives null with result 0, so the pointer has to be checked and not the result.
long Edr_WeakRef_getEdr(Edr_WeakRef *weak, Edr **document) {
  if (document == nullptr) return edr_err::kBadArgument;
  *document = nullptr;
  Edr *doc = asEdr(weak);
  if (doc == nullptr) return 0;
  DocMutex lock(doc);
  if (doc->strongCount > 0 && doc->beingDestroyed == 0) {
    doc->strongCount++;
    *document = doc;
  }
  return 0;
}

// Drops one weak reference and frees the record if it was the last on a tombstone. On a living
// document only the count goes down.
void Edr_WeakRef_destroy(Edr_WeakRef *weak) {
  Edr *doc = asEdr(weak);
  if (doc == nullptr) return;
  Pal_Thread_doMutexLock(&doc->mutex);
  if (doc->weakCount > 0) doc->weakCount--;
  // Only a tombstone is freed here: while teardown runs it frees the record itself.
  bool last = doc->weakCount == 0 && doc->strongCount == 0 && (doc->made & kMadeTombstone) != 0;
  Pal_Thread_doMutexUnlock(&doc->mutex);
  // Decided under the mutex but done after releasing it, because freeing the record destroys that
  // mutex.
  if (last) freeRecordMemory(doc);
}

int Edr_WeakRef_compareEdr(const Edr_WeakRef *weak, const Edr *doc) { return asEdr(weak) == doc ? 1 : 0; }

int Edr_WeakRef_compareParent(Edr *doc, const Edr_WeakRef *weak) {
  if (doc == nullptr) return 0;
  Edr_readLockDocument(doc);
  // A document without a parent matches nothing, not even a null reference.
  int same = doc->parent != nullptr && doc->parent == asEdr(weak);
  Edr_readUnlockDocument(doc);
  return same;
}

long Edr_WeakRef_createForParent(Edr_WeakRef **weak, Edr *doc) {
  if (weak == nullptr) return edr_err::kBadArgument;
  *weak = nullptr;
  if (doc == nullptr) return 0;
  Edr_readLockDocument(doc);
  Edr *parent = doc->parent;
  if (parent != nullptr) {
    // Taken under the read lock, so the parent field cannot be changed by a writer between reading
    // it and counting the reference.
    Edr_WeakRef_createReference(parent);
    *weak = asWeak(parent);
  }
  Edr_readUnlockDocument(doc);
  return 0;
}

// Goes through a weak reference because a child does not keep its parent alive. A parent already
// in teardown is reported as none, although the child still names it.
long Edr_getParent(Edr *doc, Edr **parent) {
  if (parent == nullptr) return edr_err::kBadArgument;
  *parent = nullptr;
  if (doc == nullptr) return 0;
  Edr_WeakRef *weak = nullptr;
  Edr_WeakRef_createForParent(&weak, doc);
  if (weak == nullptr) return 0;
  Edr_WeakRef_getEdr(weak, parent);
  Edr_WeakRef_destroy(weak);
  return 0;
}

// Climbs from parent to parent and returns a strong reference to the last one reached. For a
// document in a frame of another, which itself has a parent, that is the outermost of the three.
long Edr_getTop(Edr *doc, Edr **top) {
  if (top == nullptr) return edr_err::kBadArgument;
  *top = nullptr;
  if (doc == nullptr) return 0;
  Edr_createReference(doc);
  Edr *current = doc;
  for (;;) {
    Edr *parent = nullptr;
    Edr_getParent(current, &parent);
    if (parent == nullptr) break;
    // Released only after the parent is held, so the climb has a strong reference at every moment.
    Edr_destroy(current);
    current = parent;
  }
  // The walk's own reference is exchanged for a weak one before the result is taken. If it was the
  // last and the teardown runs at once, the result is null rather than a document about to vanish.
  Edr_WeakRef *weak = nullptr;
  Edr_WeakRef_create(&weak, current);
  Edr_destroy(current);
  Edr_WeakRef_getEdr(weak, top);
  Edr_WeakRef_destroy(weak);
  return 0;
}

int Edr_isTop(Edr *doc) {
  if (doc == nullptr) return 1;
  Edr_readLockDocument(doc);
  int top = doc->parent == nullptr;
  Edr_readUnlockDocument(doc);
  return top;
}

// Read without the mutex, which works during a teardown because the clearing of the record leaves
// the id alone.
uint32_t Edr_getId(const Edr *doc) { return doc != nullptr ? doc->id : 0; }
uint32_t Edr_getIdWeak(const Edr_WeakRef *weak) { return Edr_getId(asEdr(weak)); }
WenaxContext *Edr_getWenaxContext(const Edr *doc) { return doc != nullptr ? doc->context : nullptr; }

// Adds a frame and a matching activity and returns the count. Once the count has reached 0 the
// document is finished: it is not raised again, and no activity starts.
int Edr_incFramesRefCount(Edr *doc) {
  if (doc == nullptr) return 0;
  int32_t count;
  bool started = false;
  {
    DocMutex lock(doc);
    if (doc->frameCount > 0) {
      doc->frameCount++;
      started = true;
    }
    count = doc->frameCount;
  }
  // The document's mutex is released before the manager is called.
  if (started) Edr_DocManager_activityStarted(doc);
  return count;
}

// From 1 the count goes to 0 and an activity completes; from 0 it goes to -1 without one; at -1 it
// stays. Extra calls therefore cannot complete more activities than were started.
int Edr_decFramesRefCount(Edr *doc) {
  if (doc == nullptr) return 0;
  bool completed = false;
  int32_t count;
  {
    DocMutex lock(doc);
    if (doc->frameCount >= 0) {
      completed = doc->frameCount > 0;
      doc->frameCount--;
    }
    count = doc->frameCount;
  }
  if (completed) Edr_DocManager_activityCompleted(doc);
  return count;
}

// Ends one frame's share and runs the document's load activation when only one share is left. With
// two child frames the count starts at 3: two calls lower it to 1, and the third activates the
// content and lowers it to 0. A failed load or a document without a script context skips the
// activation.
void checkFramesFinished(Edr *doc) {
  if (doc == nullptr) return;
  int32_t frames;
  {
    DocMutex lock(doc);
    frames = doc->frameCount;
  }
  bool failed = Edr_DocManager_loadFailed(doc) != 0;
  if (frames == 1 && !failed && doc->scriptContext != nullptr) {
    // Started before the activation, so that the work it sets off is covered. It is completed here
    // only when the activation failed.
    Edr_DocManager_activityStarted(doc);
    if (activateContent(doc) != 0) Edr_DocManager_activityCompleted(doc);
  }
  Edr_decFramesRefCount(doc);
}

// Moves the frame count and the manager's activities on from events about this document or its
// direct children. Events about other documents are ignored.
void edrEventHandler(Edr *doc, int32_t eventType, int32_t code, int32_t level, const Edr_WeakRef *subject) {
  if (doc == nullptr) return;
  bool aboutThis = Edr_WeakRef_compareEdr(subject, doc) != 0;
  if (eventType == 1) {
    if (code == 10 && aboutThis) {
      checkFramesFinished(doc);
      Edr_doPendingLayout(doc);
      Edr_DocManager_activityCompleted(doc);
    }
    if (code == 17 && aboutThis) Edr_discoverFonts(doc);
    if ((code == 17 || code == 18) && !aboutThis && subject != nullptr) {
      // The child has to be held to read its parent. If it is already in teardown, no strong
      // reference comes back and the event changes nothing here.
      Edr *child = nullptr;
      Edr_WeakRef_getEdr(const_cast<Edr_WeakRef *>(subject), &child);
      if (child != nullptr) {
        // The handler also sees events about documents elsewhere; only a direct child ends one of
        // this document's frames.
        bool mine = Edr_WeakRef_compareParent(child, asWeak(doc)) != 0;
        Edr_destroy(child);
        if (mine) checkFramesFinished(doc);
      }
    }
  } else if (eventType == 0 && aboutThis && ((level >= 0 && level <= 6) || level == 17 || level == 23)) {
    checkFramesFinished(doc);
    Edr_DocManager_loadingFailed(doc);
    Edr_doPendingLayout(doc);
    Edr_DocManager_activityCompleted(doc);
  }
}

// Appends at the end, so the list stays in order of creation. Without a loader there is no list
// and the ordinal is 0.
void Edr_DocList_insert(Edr *doc) {
  Cde_State *cde = loaderOf(doc);
  if (cde == nullptr) {
    doc->listOrdinal = 0;
    return;
  }
  pal::MutexGuard lock(&cde->mutex);
  doc->listNext = nullptr;
  Edr **link = &cde->docListHead;
  while (*link != nullptr) link = &(*link)->listNext;
  *link = doc;
  // Removal does not lower this count, so ordinals are not reused: after three documents, removing
  // the second and adding one gives ordinal 4.
  doc->listOrdinal = static_cast<uint32_t>(++cde->docListCount);
}

// A document that is not in the list is left as it is, so both undoCreate and teardown can call
// this.
void Edr_DocList_remove(Edr *doc) {
  Cde_State *cde = loaderOf(doc);
  if (cde == nullptr) return;
  pal::MutexGuard lock(&cde->mutex);
  for (Edr **link = &cde->docListHead; *link != nullptr; link = &(*link)->listNext) {
    if (*link == doc) {
      *link = doc->listNext;
      doc->listNext = nullptr;
      return;
    }
  }
}

// Collects strong references under the loader's mutex and calls back without it, so callbacks may
// create or destroy documents. Documents added later are not visited. The callback borrows the
// document and can end the walk by setting stop, which gives result 0, or by returning an error,
// which is passed on.
long Edr_DocList_traverse(WenaxContext *ctx, Edr_DocList_Callback callback, void *data) {
  if (ctx == nullptr) return edr_err::kBadArgument;
  Cde_State *cde = ctx->loader;
  if (cde == nullptr) return 0;
  Pal_Thread_doMutexLock(&cde->mutex);
  // The count only grows, so it is at least the length of the list; the extra slot keeps the size
  // above zero when there are no documents.
  size_t capacity = static_cast<size_t>(cde->docListCount) + 1;
  Edr **docs = static_cast<Edr **>(Pal_Mem_malloc(capacity * sizeof(Edr *)));
  if (docs == nullptr) {
    Pal_Thread_doMutexUnlock(&cde->mutex);
    return edr_err::kNoMemory;
  }
  size_t n = 0;
  for (Edr *doc = cde->docListHead; doc != nullptr && n < capacity; doc = doc->listNext) {
    // A document already in teardown is not revived by the walk.
    Edr *strong = nullptr;
    Edr_WeakRef_getEdr(asWeak(doc), &strong);
    if (strong != nullptr) docs[n++] = strong;
  }
  Pal_Thread_doMutexUnlock(&cde->mutex);
  long err = 0;
  int stop = 0;
  for (size_t i = 0; i < n && err == 0 && stop == 0; i++) err = callback(docs[i], data, &stop);
  // Runs for every collected document, including those not visited after a stop. A release may be
  // the last one and remove the document from the list, which takes the loader's mutex, so it must
  // not be held here.
  for (size_t i = 0; i < n; i++) Edr_destroy(docs[i]);
  Pal_Mem_free(docs);
  return err;
}

void Edr_listDocs(void) {}

// The destroy function at the start of the plugin serves as its type: a caller gets the object
// only by naming the same function, and null for another kind of plugin.
void *Edr_getPlugin(Edr *doc, Edr_PluginDestroyFn destroyFunction) {
  if (doc == nullptr || doc->plugin == nullptr) return nullptr;
  return *static_cast<Edr_PluginDestroyFn *>(doc->plugin) == destroyFunction ? doc->plugin : nullptr;
}
