// The document tracker: tracked documents with their ids, listed engine documents, progress and the cache
// of remote resources.
#include "edr/doctracker.h"

#include "agents/progress.h"
#include "edr/docprops.h"
#include "edr/events.h"
#include "edr_record.h"
#include "fs/file.h"
#include "pal/context.h"
#include "pal/event.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "url/url.h"

// Keeps a list of tracked records, each found by id and holding the engine documents that belong
// to it, their shared progress and cached remote files. One mutex guards list and records; the
// Utils and Resources helpers take no lock and leave that to their caller. Documents enter through
// setMainEdr or addSubEdr, handleEvent counts their loads and layouts in the progress, and
// deleting and deleted mark and unlist them at the end. A replacement enters through setPending
// and is settled by replaceWithPending or cancelPending. Cached files are detached under the mutex
// and closed after it is released.
struct DocTracker {
  WenaxContext *context;
  DocTracker_Doc *head;
  Pal_Mutex mutex;
  // The search for a free id starts after this one, so an id that was just given up is not handed
  // out again at once.
  int32_t lastId;
  // Moves on as soon as an id is given out, before the document is listed, so two documents
  // created at the same time still get different ids.
  uint32_t lastEdrId;
};

namespace {

constexpr long kNoMemory = 1;
constexpr long kBadArgument = 16;

// Holds the tracker's mutex for a scope. After an early unlock the pointer is null and the
// destructor does nothing, so the mutex is not released twice.
class TrackerLock {
 public:
  explicit TrackerLock(DocTracker *t) : m_(&t->mutex) { Pal_Thread_doMutexLock(m_); }
  ~TrackerLock() { unlock(); }
  void unlock() {
    if (m_ != nullptr) Pal_Thread_doMutexUnlock(m_);
    m_ = nullptr;
  }
  TrackerLock(const TrackerLock &) = delete;
  TrackerLock &operator=(const TrackerLock &) = delete;

 private:
  Pal_Mutex *m_;
};

// Needs the mutex held by the caller. Once it is released, the record may be freed by
// DocTracker_remove unless a claim was taken on it.
DocTracker_Doc *findDoc(DocTracker *t, int32_t id) {
  for (DocTracker_Doc *d = t->head; d != nullptr; d = d->next)
    if (d->id == id) return d;
  return nullptr;
}

// Compares addresses and reads nothing from the document, so it also finds one whose teardown has
// begun.
DocTracker_Edr *findEdr(DocTracker_Doc *d, const Edr *doc) {
  for (DocTracker_Edr *n = d->documents; n != nullptr; n = n->next)
    if (asEdr(n->document) == doc) return n;
  return nullptr;
}

// Lists the document with the flags, or sets the flags on its existing node; the node, or null out of memory.
DocTracker_Edr *listEdr(DocTracker_Doc *d, Edr *doc, int32_t flags) {
  if (DocTracker_Edr *n = findEdr(d, doc)) {
    // The flags are replaced, not merged. addSubEdr therefore looks for the node itself first and
    // adds its flag to those already set.
    n->flags = flags;
    return n;
  }
  auto *n = static_cast<DocTracker_Edr *>(Pal_Mem_calloc(1, sizeof(DocTracker_Edr)));
  if (n == nullptr) return nullptr;
  // The node owns this weak reference. Whoever removes the node has to drop it, as docRelease,
  // removeEdrs and the callers of unlistEdr do.
  Edr_WeakRef_create(&n->document, doc);
  n->flags = flags;
  n->next = d->documents;
  d->documents = n;
  return n;
}

// Unlinks the node of the document; its weak reference is dropped by the caller after the mutex.
Edr_WeakRef *unlistEdr(DocTracker_Doc *d, const Edr *doc) {
  // Walks the links rather than the nodes, so the first node is removed in the same way as a later
  // one.
  for (DocTracker_Edr **p = &d->documents; *p != nullptr; p = &(*p)->next) {
    if (asEdr((*p)->document) != doc) continue;
    DocTracker_Edr *n = *p;
    *p = n->next;
    // Copied out before the node is freed, because the reference outlives the node.
    Edr_WeakRef *weak = n->document;
    Pal_Mem_free(n);
    return weak;
  }
  return nullptr;
}

// Leaves the claim count alone; a record that is not in the list changes nothing.
void unlink(DocTracker *t, DocTracker_Doc *d) {
  for (DocTracker_Doc **p = &t->head; *p != nullptr; p = &(*p)->next) {
    if (*p == d) {
      *p = d->next;
      d->next = nullptr;
      return;
    }
  }
}

void advanceTasks(Progress *progress, int32_t delta) {
  if (progress == nullptr) return;
  Progress_increment(progress, doctracker::kTaskLoads, delta);
  Progress_increment(progress, doctracker::kTaskLayouts, delta);
}

// Every document counted in adds one load and one layout to wait for. A main document and one sub
// document together raise each maximum by two.
void raiseTaskMaxima(Progress *progress) {
  if (progress == nullptr) return;
  Progress_incrementMax(progress, doctracker::kTaskLoads, 1);
  Progress_incrementMax(progress, doctracker::kTaskLayouts, 1);
}

// Advances a task by one while it is below its maximum; whether it then reached the maximum.
bool advanceBelowMax(Progress *progress, int32_t task) {
  int32_t current = 0;
  int32_t maximum = 0;
  // A task already at its maximum reports false, so reaching it is reported once. With a maximum
  // of 2, the call that moves 1 to 2 returns true and the next one returns false without
  // advancing.
  if (Progress_get(progress, task, &current, &maximum) != 0 || current >= maximum) return false;
  Progress_increment(progress, task, 1);
  Progress_get(progress, task, &current, &maximum);
  return current == maximum;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Helpers.

DocTracker_Doc *DocTracker_Utils_getDocFromWeakEdr(DocTracker *t, const Edr_WeakRef *weak, int32_t *flags) {
  if (t == nullptr || weak == nullptr) return nullptr;
  // Needs the mutex held. Should a document be listed under two records, the one nearer the front
  // is returned.
  for (DocTracker_Doc *d = t->head; d != nullptr; d = d->next) {
    if (DocTracker_Edr *n = findEdr(d, asEdr(weak))) {
      if (flags != nullptr) *flags = n->flags;
      return d;
    }
  }
  return nullptr;
}

// The cast works because a weak reference is the document's own address under another type.
DocTracker_Doc *DocTracker_Utils_getDocFromEdr(DocTracker *t, const Edr *doc) {
  return DocTracker_Utils_getDocFromWeakEdr(t, reinterpret_cast<const Edr_WeakRef *>(doc), nullptr);
}

// Keeps the record allocated while the mutex is released, which openResource needs during a slow
// open. Each claim is paid back with docRelease; the first one belongs to the list and is set by
// DocTracker_add.
void DocTracker_Utils_docClaim(DocTracker_Doc *tracked) {
  if (tracked != nullptr) tracked->claims++;
}

// Frees the record when the last claim goes and hands back its cached resources, which the caller
// must destroy once the mutex is released. The record must already be unlinked if this may be the
// last claim. The info pointer is not freed here.
DocTracker_Resource *DocTracker_Utils_docRelease(DocTracker_Doc *tracked, int *freed) {
  if (freed != nullptr) *freed = 0;
  // With two claims, a removal during an open lowers the count to 1 and returns null; the release
  // at the end of the open reaches 0 and frees the record.
  if (tracked == nullptr || --tracked->claims > 0) return nullptr;
  Progress_destroy(tracked->progress);
  Progress_destroy(tracked->previousProgress);
  for (DocTracker_Edr *n = tracked->documents; n != nullptr;) {
    DocTracker_Edr *next = n->next;
    Edr_WeakRef_destroy(n->document);
    Pal_Mem_free(n);
    n = next;
  }
  DocTracker_Resource *resources = tracked->resources;
  Pal_Mem_free(tracked);
  if (freed != nullptr) *freed = 1;
  return resources;
}

// Empties the cache of a record that lives on. The caller owns the returned list and closes it
// outside the mutex.
DocTracker_Resource *DocTracker_Resources_detach(DocTracker_Doc *tracked) {
  if (tracked == nullptr) return nullptr;
  DocTracker_Resource *list = tracked->resources;
  tracked->resources = nullptr;
  return list;
}

void DocTracker_Resources_destroy(DocTracker_Resource *list) {
  while (list != nullptr) {
    DocTracker_Resource *next = list->next;
    File_close(list->file);
    Url_destroy(list->url);
    Pal_Mem_free(list);
    list = next;
  }
}

// Joins a whole list to the end of another; the nodes change owner and are not copied.
void DocTracker_Resources_appendList(DocTracker_Resource **list, DocTracker_Resource *more) {
  if (list == nullptr || more == nullptr) return;
  DocTracker_Resource **tail = list;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = more;
}

// ---------------------------------------------------------------------------------------------------------
// Life.

long DocTracker_initialise(WenaxContext *ctx) {
  if (ctx == nullptr) return kBadArgument;
  // A second call keeps the existing tracker and its documents and counts as success.
  if (ctx->docTracker != nullptr) return 0;
  auto *t = static_cast<DocTracker *>(Pal_Mem_calloc(1, sizeof(DocTracker)));
  if (t == nullptr) return kNoMemory;
  long err = Pal_Thread_mutexInit(ctx, &t->mutex);
  if (err != 0) {
    Pal_Mem_free(t);
    return err;
  }
  // The tracker is published in the context only after its mutex works, so a failed start leaves
  // the context without one.
  t->context = ctx;
  ctx->docTracker = t;
  return 0;
}

// No other thread may still be using the tracker, since the mutex is destroyed before the records
// are released.
void DocTracker_finalise(WenaxContext *ctx) {
  if (ctx == nullptr || ctx->docTracker == nullptr) return;
  DocTracker *t = ctx->docTracker;
  ctx->docTracker = nullptr;
  Pal_Thread_doMutexDestroy(&t->mutex);
  DocTracker_Resource *resources = nullptr;
  while (DocTracker_Doc *d = t->head) {
    t->head = d->next;
    // Claims still held by an open in progress cannot outlive the tracker.
    d->claims = 1;
    // Files are gathered into one list and closed after the last record is gone.
    DocTracker_Resources_appendList(&resources, DocTracker_Utils_docRelease(d, nullptr));
  }
  DocTracker_Resources_destroy(resources);
  Pal_Mem_free(t);
}

// ---------------------------------------------------------------------------------------------------------
// Tracked documents.

long DocTracker_add(DocTracker *t, void *info, int32_t kind, int32_t *id) {
  if (id != nullptr) *id = 0;
  if (t == nullptr || id == nullptr) return kBadArgument;
  // Allocated before the lock is taken, which keeps the mutex held for a shorter time.
  auto *d = static_cast<DocTracker_Doc *>(Pal_Mem_calloc(1, sizeof(DocTracker_Doc)));
  if (d == nullptr) return kNoMemory;
  TrackerLock lock(t);
  int32_t candidate = t->lastId;
  for (;;) {
    // Added as unsigned because signed overflow is undefined. After 2147483647 the search goes on
    // at -2147483648, so ids can be negative.
    candidate = static_cast<int32_t>(static_cast<uint32_t>(candidate) + 1u);
    // The search has come full circle and every other id was taken.
    if (candidate == t->lastId) {
      lock.unlock();
      Pal_Mem_free(d);
      return doctracker::kErrNoFreeId;
    }
    // Zero is skipped because it stands for no id in the results of the lookups and in
    // DocTracker_remove.
    if (candidate != 0 && findDoc(t, candidate) == nullptr) break;
  }
  d->claims = 1;
  d->id = candidate;
  d->kind = kind;
  d->info = info;
  d->next = t->head;
  t->head = d;
  t->lastId = candidate;
  *id = candidate;
  return 0;
}

// Takes the record out of the list at once, so no later lookup finds it. If an open still holds a
// claim, the memory and the cached files go when that open ends.
void DocTracker_remove(DocTracker *t, int32_t id) {
  if (t == nullptr || id == 0) return;
  DocTracker_Resource *resources = nullptr;
  {
    TrackerLock lock(t);
    DocTracker_Doc *d = findDoc(t, id);
    if (d == nullptr) return;
    unlink(t, d);
    resources = DocTracker_Utils_docRelease(d, nullptr);
  }
  DocTracker_Resources_destroy(resources);
}

// Makes the document the record's main one and starts a new progress for it, with one load and one
// layout to wait for. A null document is accepted and changes nothing.
long DocTracker_setMainEdr(DocTracker *t, int32_t id, Edr *doc) {
  if (t == nullptr) return kBadArgument;
  if (doc == nullptr) return 0;
  DocTracker_Resource *resources = nullptr;
  Progress *old = nullptr;
  Edr_WeakRef *dropped = nullptr;
  long err = 0;
  {
    TrackerLock lock(t);
    DocTracker_Doc *d = findDoc(t, id);
    if (d == nullptr) return doctracker::kErrNoSuchId;
    if (listEdr(d, doc, doctracker::kMain) == nullptr) return kNoMemory;
    // Files cached for the earlier content are not carried over to the new main document.
    resources = DocTracker_Resources_detach(d);
    old = d->progress;
    d->progress = nullptr;
    Progress *fresh = nullptr;
    err = Progress_create(t->context, &fresh);
    if (err != 0) {
      // Without a progress the document is not left listed; its reference is dropped below, after
      // the mutex.
      dropped = unlistEdr(d, doc);
    } else {
      d->progress = fresh;
      Edr_setProgress(doc, fresh);
      raiseTaskMaxima(fresh);
    }
  }
  Progress_destroy(old);
  Edr_WeakRef_destroy(dropped);
  DocTracker_Resources_destroy(resources);
  return err;
}

// Joins a sub document to the progress of the main one, so setMainEdr or setPending must have come
// first. Without a progress the call fails and lists nothing.
long DocTracker_addSubEdr(DocTracker *t, int32_t id, Edr *doc) {
  if (t == nullptr || doc == nullptr) return kBadArgument;
  TrackerLock lock(t);
  DocTracker_Doc *d = findDoc(t, id);
  if (d == nullptr) return doctracker::kErrNoSuchId;
  if (d->progress == nullptr) return doctracker::kErrNoProgress;
  DocTracker_Edr *n = findEdr(d, doc);
  if (n != nullptr) {
    // An existing node keeps its other flags, so a main document stays main.
    n->flags |= doctracker::kSub;
  } else if (listEdr(d, doc, doctracker::kSub) == nullptr) {
    return kNoMemory;
  }
  Edr_setProgress(doc, d->progress);
  raiseTaskMaxima(d->progress);
  return 0;
}

long DocTracker_removeSubEdr(DocTracker *t, int32_t id, Edr *doc) {
  if (t == nullptr) return kBadArgument;
  Edr_WeakRef *dropped = nullptr;
  long err = 0;
  {
    TrackerLock lock(t);
    DocTracker_Doc *d = findDoc(t, id);
    if (d == nullptr || d->progress == nullptr) return 0;
    dropped = unlistEdr(d, doc);
    if (dropped == nullptr) err = doctracker::kErrNotListed;
    // addSubEdr raised both maxima for the document. Advancing the tasks, rather than lowering the
    // maxima, stops the progress from waiting for one that will not report any more.
    advanceTasks(d->progress, 1);
  }
  Edr_WeakRef_destroy(dropped);
  return err;
}

long DocTracker_removeEdrs(DocTracker *t, int32_t id, int32_t mask) {
  if (t == nullptr) return kBadArgument;
  DocTracker_Edr *removed = nullptr;
  {
    TrackerLock lock(t);
    DocTracker_Doc *d = findDoc(t, id);
    if (d == nullptr) return doctracker::kErrNoSuchId;
    for (DocTracker_Edr **p = &d->documents; *p != nullptr;) {
      // A node must carry all bits of the mask to be removed. A mask of 0 matches every node and
      // empties the list.
      if (((*p)->flags & mask) == mask) {
        DocTracker_Edr *n = *p;
        *p = n->next;
        n->next = removed;
        removed = n;
      } else {
        p = &(*p)->next;
      }
    }
  }
  // The nodes were moved to a private list under the mutex, so their references can be dropped
  // without it.
  while (removed != nullptr) {
    DocTracker_Edr *next = removed->next;
    Edr_WeakRef_destroy(removed->document);
    Pal_Mem_free(removed);
    removed = next;
  }
  return 0;
}

// Changes which record getFrontDocInfo returns and which one the walks meet first; DocTracker_add
// also puts new records at the front.
long DocTracker_moveToFront(DocTracker *t, int32_t id) {
  if (t == nullptr) return kBadArgument;
  TrackerLock lock(t);
  DocTracker_Doc *d = findDoc(t, id);
  if (d == nullptr) return doctracker::kErrNoSuchId;
  unlink(t, d);
  d->next = t->head;
  t->head = d;
  return 0;
}

Progress *DocTracker_getProgress(DocTracker *t, int32_t id) {
  if (t == nullptr) return nullptr;
  TrackerLock lock(t);
  DocTracker_Doc *d = findDoc(t, id);
  if (d == nullptr || d->progress == nullptr) return nullptr;
  Progress *p = d->progress;
  // The caller gets a reference of its own, taken while the mutex still keeps the record's
  // progress in place, and returns it with Progress_destroy.
  Progress_createReference(&p);
  return p;
}

// An id that exists under another kind is treated as not found. The tracker does not keep the
// returned pointer alive.
void *DocTracker_getDocInfo(DocTracker *t, int32_t kind, int32_t id) {
  if (t == nullptr) return nullptr;
  TrackerLock lock(t);
  DocTracker_Doc *d = findDoc(t, id);
  return d != nullptr && d->kind == kind ? d->info : nullptr;
}

void *DocTracker_getFrontDocInfo(DocTracker *t) {
  if (t == nullptr) return nullptr;
  TrackerLock lock(t);
  return t->head != nullptr ? t->head->info : nullptr;
}

void *DocTracker_getDocInfoFromWeakEdr(DocTracker *t, int32_t kind, const Edr_WeakRef *weak) {
  if (t == nullptr) return nullptr;
  TrackerLock lock(t);
  DocTracker_Doc *d = DocTracker_Utils_getDocFromWeakEdr(t, weak, nullptr);
  return d != nullptr && d->kind == kind ? d->info : nullptr;
}

// Returns 0 for an unlisted document or one of another kind, which is unambiguous because
// DocTracker_add gives out no id of 0.
int32_t DocTracker_getIdFromWeakEdr(DocTracker *t, int32_t kind, const Edr_WeakRef *weak) {
  if (t == nullptr) return 0;
  TrackerLock lock(t);
  DocTracker_Doc *d = DocTracker_Utils_getDocFromWeakEdr(t, weak, nullptr);
  return d != nullptr && d->kind == kind ? d->id : 0;
}

void *DocTracker_getDocInfoFromEdr(DocTracker *t, int32_t kind, Edr *doc) {
  return DocTracker_getDocInfoFromWeakEdr(t, kind, asWeak(doc));
}

int32_t DocTracker_getIdFromEdr(DocTracker *t, int32_t kind, Edr *doc) {
  return DocTracker_getIdFromWeakEdr(t, kind, asWeak(doc));
}

int32_t DocTracker_getEdrFlags(DocTracker *t, int32_t kind, const Edr_WeakRef *weak) {
  if (t == nullptr) return 0;
  TrackerLock lock(t);
  int32_t flags = 0;
  DocTracker_Doc *d = DocTracker_Utils_getDocFromWeakEdr(t, weak, &flags);
  return d != nullptr && d->kind == kind ? flags : 0;
}

// Searches upwards from the last id given and wraps around. After 4294967295 comes 0, which is
// skipped as no id, and then 1.
long DocTracker_getNewEdrId(DocTracker *t, uint32_t *id) {
  if (id != nullptr) *id = 0;
  if (t == nullptr || id == nullptr) return kBadArgument;
  TrackerLock lock(t);
  uint32_t candidate = t->lastEdrId;
  for (;;) {
    candidate++;
    if (candidate == t->lastEdrId) return doctracker::kErrNoFreeId;
    if (candidate == 0) continue;
    bool used = false;
    // Ids given out to documents that are not listed yet are not seen here; it is lastEdrId that
    // keeps them apart.
    for (DocTracker_Doc *d = t->head; d != nullptr && !used; d = d->next)
      for (DocTracker_Edr *n = d->documents; n != nullptr && !used; n = n->next)
        used = Edr_getIdWeak(n->document) == candidate;
    if (!used) break;
  }
  t->lastEdrId = candidate;
  *id = candidate;
  return 0;
}

Edr_WeakRef *DocTracker_getEdrRefFromEdrId(DocTracker *t, uint32_t documentId) {
  if (t == nullptr || documentId == 0) return nullptr;
  TrackerLock lock(t);
  for (DocTracker_Doc *d = t->head; d != nullptr; d = d->next) {
    for (DocTracker_Edr *n = d->documents; n != nullptr; n = n->next) {
      if (Edr_getIdWeak(n->document) != documentId) continue;
      // The extra reference is taken under the mutex, before the node can be unlisted. The caller
      // drops it with Edr_WeakRef_destroy.
      Edr_WeakRef_createReference(asEdr(n->document));
      return n->document;
    }
  }
  return nullptr;
}

long DocTracker_deleting(DocTracker *t, int32_t id) {
  if (t == nullptr) return kBadArgument;
  TrackerLock lock(t);
  DocTracker_Doc *d = findDoc(t, id);
  if (d == nullptr) return doctracker::kErrNoSuchId;
  // A pending document is the replacement and not part of what is going away, so it is left
  // unmarked.
  for (DocTracker_Edr *n = d->documents; n != nullptr; n = n->next)
    if ((n->flags & doctracker::kPending) == 0) n->flags |= doctracker::kDeleting;
  return 0;
}

// Unlists a document that is gone and returns 1 when it was the last one marked for deletion in
// its record. Documents without the mark do not hold this back: after a replacement the old set
// can finish while the new main document stays listed.
int DocTracker_deleted(DocTracker *t, int32_t id, const Edr_WeakRef *weak) {
  if (t == nullptr || weak == nullptr) return 0;
  Edr_WeakRef *dropped = nullptr;
  int last = 0;
  {
    TrackerLock lock(t);
    int32_t flags = 0;
    DocTracker_Doc *d = DocTracker_Utils_getDocFromWeakEdr(t, weak, &flags);
    // The id guards against an event for a document that by now belongs to another record.
    if (d == nullptr || d->id != id) return 0;
    dropped = unlistEdr(d, asEdr(weak));
    if (flags & doctracker::kDeleting) {
      last = 1;
      for (DocTracker_Edr *n = d->documents; n != nullptr; n = n->next)
        if (n->flags & doctracker::kDeleting) last = 0;
    }
  }
  Edr_WeakRef_destroy(dropped);
  return last;
}

// Lists a replacement beside the current documents and gives it a progress of its own. With
// progress A in use and B created, B becomes current and A is kept as previous: cancelPending
// brings A back and drops B, replaceWithPending drops A and keeps B.
long DocTracker_setPending(DocTracker *t, int32_t id, Edr *doc) {
  if (t == nullptr || doc == nullptr) return kBadArgument;
  Progress *fresh = nullptr;
  long err = Progress_create(t->context, &fresh);
  if (err != 0) return err;
  Progress *dropped = nullptr;
  {
    TrackerLock lock(t);
    DocTracker_Doc *d = findDoc(t, id);
    if (d == nullptr) {
      err = doctracker::kErrNoSuchId;
      dropped = fresh;
    } else if (listEdr(d, doc, doctracker::kMain | doctracker::kPending) == nullptr) {
      err = kNoMemory;
      dropped = fresh;
    } else {
      Edr_setProgress(doc, fresh);
      // Only one earlier progress is kept, so one left from a previous pending document is
      // dropped.
      dropped = d->previousProgress;
      d->previousProgress = d->progress;
      d->progress = fresh;
    }
  }
  Progress_destroy(dropped);
  return err;
}

// Turns pending documents into ones being deleted, which deleted then unlists. Expects an earlier
// setPending, because the progress objects are swapped back without a check.
void DocTracker_cancelPending(DocTracker *t, int32_t id) {
  if (t == nullptr) return;
  Progress *dropped = nullptr;
  {
    TrackerLock lock(t);
    DocTracker_Doc *d = findDoc(t, id);
    if (d == nullptr) return;
    for (DocTracker_Edr *n = d->documents; n != nullptr; n = n->next)
      if (n->flags & doctracker::kPending)
        n->flags = (n->flags & (doctracker::kMain | doctracker::kSub)) | doctracker::kDeleting;
    dropped = d->progress;
    d->progress = d->previousProgress;
    d->previousProgress = nullptr;
  }
  Progress_destroy(dropped);
}

// Makes the pending documents the current ones and marks the others for deletion. The nodes stay
// listed until deleted is called for them.
long DocTracker_replaceWithPending(DocTracker *t, int32_t id) {
  if (t == nullptr) return kBadArgument;
  Progress *dropped = nullptr;
  DocTracker_Resource *resources = nullptr;
  {
    TrackerLock lock(t);
    DocTracker_Doc *d = findDoc(t, id);
    if (d == nullptr) return doctracker::kErrNoSuchId;
    bool pendingMain = false;
    for (DocTracker_Edr *n = d->documents; n != nullptr; n = n->next) {
      if (n->flags & doctracker::kPending) {
        if (n->flags & doctracker::kMain) pendingMain = true;
        n->flags &= ~doctracker::kPending;
      } else {
        n->flags |= doctracker::kDeleting;
      }
    }
    if (pendingMain) {
      dropped = d->previousProgress;
      d->previousProgress = nullptr;
      // setPending left the maxima alone, so the load and layout of the new main document are
      // added here.
      raiseTaskMaxima(d->progress);
      resources = DocTracker_Resources_detach(d);
    }
  }
  Progress_destroy(dropped);
  DocTracker_Resources_destroy(resources);
  return 0;
}

long DocTracker_iterateDocs(DocTracker *t, DocTracker_DocCallback callback, void *data) {
  if (t == nullptr || callback == nullptr) return kBadArgument;
  TrackerLock lock(t);
  // The callback runs with the mutex held, and a result other than zero ends the walk and is
  // returned.
  for (DocTracker_Doc *d = t->head; d != nullptr; d = d->next)
    if (long r = callback(data, d->id, d->kind, d->info)) return r;
  return 0;
}

// Unlinks one record at a time and calls back without the mutex, so the callback may use the
// tracker. A result other than zero ends the loop, but the record just shown to the callback is
// already out of the list and is released too.
long DocTracker_removeAllDocs(DocTracker *t, DocTracker_DocCallback callback, void *data) {
  if (t == nullptr) return kBadArgument;
  DocTracker_Resource *resources = nullptr;
  long result = 0;
  for (;;) {
    DocTracker_Doc *d;
    {
      TrackerLock lock(t);
      d = t->head;
      if (d == nullptr) break;
      t->head = d->next;
      d->next = nullptr;
    }
    if (callback != nullptr) result = callback(data, d->id, d->kind, d->info);
    {
      TrackerLock lock(t);
      DocTracker_Resources_appendList(&resources, DocTracker_Utils_docRelease(d, nullptr));
    }
    if (result != 0) break;
  }
  DocTracker_Resources_destroy(resources);
  return result;
}

long DocTracker_iterateEdrs(DocTracker *t, int32_t id, DocTracker_EdrCallback callback, void *data, int32_t skipMain) {
  if (t == nullptr || callback == nullptr) return kBadArgument;
  TrackerLock lock(t);
  DocTracker_Doc *d = findDoc(t, id);
  if (d == nullptr) return doctracker::kErrNoSuchId;
  for (DocTracker_Edr *n = d->documents; n != nullptr; n = n->next) {
    // Only the lowest bit of skipMain counts: 1 and 3 skip main documents, 2 does not.
    if ((skipMain & 1) && (n->flags & doctracker::kMain)) continue;
    if (long r = callback(data, n->document)) return r;
  }
  return 0;
}

// Turns load and layout events into progress steps. Once every counted layout is done it empties
// the resource cache and dispatches the all-layouts event, whose later arrival here resets the
// progress.
void DocTracker_handleEvent(DocTracker *t, const Event_Record *event) {
  if (t == nullptr || event == nullptr || event->data == nullptr) return;
  const Edr_WeakRef *weak = nullptr;
  int32_t code = -1;
  bool loadEnded = false;
  if (event->type == Event_Type_Information) {
    const auto *info = static_cast<const Edr_Event_Information *>(event->data);
    weak = info->document;
    code = info->code;
    loadEnded = code == edr_event::kInfoLoadFinished;
  } else if (event->type == Event_Type_Error) {
    const auto *err = static_cast<const Edr_Event_Error *>(event->data);
    weak = err->document;
    loadEnded = (err->level >= 0 && err->level <= 6) || err->level == 10;
  } else {
    return;
  }
  if (weak == nullptr) return;
  Progress *docProgress = Edr_getProgressWeak(const_cast<Edr_WeakRef *>(weak));
  bool allLayouts = false;
  DocTracker_Resource *resources = nullptr;
  {
    TrackerLock lock(t);
    DocTracker_Doc *d = DocTracker_Utils_getDocFromWeakEdr(t, weak, nullptr);
    if (d == nullptr) return;
    if (loadEnded && d->progress != nullptr) advanceBelowMax(d->progress, doctracker::kTaskLoads);
    // Tells the documents of the current progress from those of a replaced one. While a
    // replacement is pending, a layout of the old document is not counted towards the new
    // progress.
    bool current = docProgress != nullptr && docProgress == d->progress;
    // With a layout maximum of 2, the first layout moves the task to 1 and the second to 2, and
    // only the second passes this test.
    if ((code == edr_event::kInfoLayoutComplete || code == edr_event::kInfoLayoutCompleteFailed) && current &&
        advanceBelowMax(d->progress, doctracker::kTaskLayouts)) {
      allLayouts = true;
      resources = DocTracker_Resources_detach(d);
    }
    if (code == edr_event::kInfoAllLayoutsComplete && current) Progress_reset(d->progress);
  }
  DocTracker_Resources_destroy(resources);
  // Dispatched after the mutex is released, and only if the document can still be held; one in
  // teardown gets no event.
  if (allLayouts) {
    Edr *doc = nullptr;
    Edr_WeakRef_getEdr(const_cast<Edr_WeakRef *>(weak), &doc);
    if (doc != nullptr) {
      Edr_Event_dispatchInfo(doc, edr_event::kInfoAllLayoutsComplete, 0);
      Edr_destroy(doc);
    }
  }
}

long DocTracker_openResource(WenaxContext *ctx, Edr *doc, const Url *url, uint32_t flags, File **file,
                             uint32_t *fileFlags, DocTracker_ProgressFn progressFunction, uint32_t progressId,
                             uint32_t kind) {
  // Missing context, document or URL gives success with a null file, so callers have to look at
  // the file as well as the result.
  if (file != nullptr) *file = nullptr;
  if (ctx == nullptr || doc == nullptr || url == nullptr) return 0;
  if (file == nullptr) return kBadArgument;
  DocTracker *t = ctx->docTracker;
  DocTracker_Doc *tracked = nullptr;
  File *cached = nullptr;
  if (t != nullptr) {
    TrackerLock lock(t);
    tracked = DocTracker_Utils_getDocFromEdr(t, doc);
    // The claim lets the mutex go during the open: a DocTracker_remove in the meantime leaves the
    // record allocated until the release below. It does nothing for an untracked document.
    DocTracker_Utils_docClaim(tracked);
    for (DocTracker_Resource *r = tracked != nullptr ? tracked->resources : nullptr; r != nullptr; r = r->next) {
      if (Url_cmpEquivalent(r->url, url)) {
        cached = r->file;
        break;
      }
    }
  }

  long err = 0;
  bool opened = false;
  if (cached != nullptr) {
    uint32_t cachedFlags = 0;
    err = File_getFlags(cached, &cachedFlags);
    if (err == 0) {
      if (fileFlags != nullptr) *fileFlags = cachedFlags;
      // If the handle cannot be duplicated, the file is opened again below instead of failing.
      opened = File_duplicateHandle(cached, file) == 0;
    }
  }
  if (err == 0 && !opened) {
    err =
        File_openCached(url, flags, file, fileFlags, ctx, reinterpret_cast<void *>(progressFunction), progressId, kind);
    // Only a URL not found in the cache is added to it, so the fallback open does not make a
    // second entry.
    if (err == 0 && tracked != nullptr && cached == nullptr) {
      auto *node = static_cast<DocTracker_Resource *>(Pal_Mem_calloc(1, sizeof(DocTracker_Resource)));
      if (node != nullptr) node->url = Url_copy(url);
      // The cache keeps a handle and a URL copy of its own, so the caller can close its file at
      // any time. If either is missing, the whole open fails and the caller's file is closed at
      // the end.
      if (node == nullptr || node->url == nullptr || File_duplicateHandle(*file, &node->file) != 0) {
        if (node != nullptr) Url_destroy(node->url);
        Pal_Mem_free(node);
        err = kNoMemory;
      } else {
        TrackerLock lock(t);
        node->next = tracked->resources;
        tracked->resources = node;
      }
    }
  }

  if (tracked != nullptr) {
    DocTracker_Resource *orphaned = nullptr;
    {
      // If the record was removed during the open, this is the last claim. The record is freed and
      // its cached files, with the one just added, are closed below.
      TrackerLock lock(t);
      orphaned = DocTracker_Utils_docRelease(tracked, nullptr);
    }
    DocTracker_Resources_destroy(orphaned);
  }
  if (err != 0 && *file != nullptr) {
    File_close(*file);
    *file = nullptr;
  }
  return err;
}
