// The document tracker: the engine context's register of the host's documents. Each tracked document lists,
// by weak reference, the engine documents that belong to it, hands out document ids, routes progress to
// them and caches the remote resources opened for it.
#pragma once

#include <cstdint>

#include "edr/edr.h"

struct WenaxContext;
struct Progress;
struct File;
struct Url;
struct Event_Record;
struct DocTracker;
struct DocTracker_Doc;
struct DocTracker_Resource;

namespace doctracker {
// Flags of a listed document.
constexpr int32_t kMain = 1;
constexpr int32_t kSub = 2;
constexpr int32_t kDeleting = 4;
constexpr int32_t kPending = 8;
// Progress tasks kept here.
constexpr int32_t kTaskLoads = 2;
constexpr int32_t kTaskLayouts = 3;
// Error codes.
constexpr long kErrNotListed = 27648;
constexpr long kErrNoSuchId = 27649;
constexpr long kErrNoProgress = 27650;
constexpr long kErrNoFreeId = 27651;
}  // namespace doctracker

// A listed engine document.
struct DocTracker_Edr {
  Edr_WeakRef *document;
  int32_t flags;
  DocTracker_Edr *next;
};

// A cached remote resource of a tracked document.
struct DocTracker_Resource {
  Url *url;
  File *file;
  DocTracker_Resource *next;
};

// What the host sees as one document.
struct DocTracker_Doc {
  int32_t claims;
  int32_t id;
  int32_t kind;
  void *info;
  Progress *progress;
  Progress *previousProgress;
  DocTracker_Resource *resources;
  DocTracker_Edr *documents;
  DocTracker_Doc *next;
};

typedef long (*DocTracker_DocCallback)(void *data, int32_t id, int32_t kind, void *info);
typedef long (*DocTracker_EdrCallback)(void *data, Edr_WeakRef *document);
typedef long (*DocTracker_ProgressFn)(WenaxContext *ctx, uint32_t documentId, uint64_t bytes, uint64_t maxDelta,
                                      int32_t phase, void *key);

long DocTracker_initialise(WenaxContext *context);
void DocTracker_finalise(WenaxContext *context);

long DocTracker_add(DocTracker *tracker, void *info, int32_t kind, int32_t *id);
void DocTracker_remove(DocTracker *tracker, int32_t id);
long DocTracker_setMainEdr(DocTracker *tracker, int32_t id, Edr *document);
long DocTracker_addSubEdr(DocTracker *tracker, int32_t id, Edr *document);
long DocTracker_removeSubEdr(DocTracker *tracker, int32_t id, Edr *document);
long DocTracker_removeEdrs(DocTracker *tracker, int32_t id, int32_t mask);
long DocTracker_moveToFront(DocTracker *tracker, int32_t id);
Progress *DocTracker_getProgress(DocTracker *tracker, int32_t id);
void *DocTracker_getDocInfo(DocTracker *tracker, int32_t kind, int32_t id);
void *DocTracker_getFrontDocInfo(DocTracker *tracker);
void *DocTracker_getDocInfoFromEdr(DocTracker *tracker, int32_t kind, Edr *document);
int32_t DocTracker_getIdFromEdr(DocTracker *tracker, int32_t kind, Edr *document);
void *DocTracker_getDocInfoFromWeakEdr(DocTracker *tracker, int32_t kind, const Edr_WeakRef *weak);
int32_t DocTracker_getIdFromWeakEdr(DocTracker *tracker, int32_t kind, const Edr_WeakRef *weak);
int32_t DocTracker_getEdrFlags(DocTracker *tracker, int32_t kind, const Edr_WeakRef *weak);
long DocTracker_getNewEdrId(DocTracker *tracker, uint32_t *id);
Edr_WeakRef *DocTracker_getEdrRefFromEdrId(DocTracker *tracker, uint32_t documentId);
long DocTracker_deleting(DocTracker *tracker, int32_t id);
int DocTracker_deleted(DocTracker *tracker, int32_t id, const Edr_WeakRef *weak);
long DocTracker_setPending(DocTracker *tracker, int32_t id, Edr *document);
void DocTracker_cancelPending(DocTracker *tracker, int32_t id);
long DocTracker_replaceWithPending(DocTracker *tracker, int32_t id);
long DocTracker_iterateDocs(DocTracker *tracker, DocTracker_DocCallback callback, void *data);
long DocTracker_removeAllDocs(DocTracker *tracker, DocTracker_DocCallback callback, void *data);
long DocTracker_iterateEdrs(DocTracker *tracker, int32_t id, DocTracker_EdrCallback callback, void *data,
                            int32_t skipMain);
void DocTracker_handleEvent(DocTracker *tracker, const Event_Record *event);
long DocTracker_openResource(WenaxContext *context, Edr *document, const Url *url, uint32_t flags, File **file,
                             uint32_t *fileFlags, DocTracker_ProgressFn progressFunction, uint32_t progressId,
                             uint32_t kind);

// Helpers; the caller holds the tracker's mutex.
DocTracker_Doc *DocTracker_Utils_getDocFromWeakEdr(DocTracker *tracker, const Edr_WeakRef *weak, int32_t *flags);
DocTracker_Doc *DocTracker_Utils_getDocFromEdr(DocTracker *tracker, const Edr *document);
void DocTracker_Utils_docClaim(DocTracker_Doc *tracked);
// Lowers the claim count; at 0 frees the record and hands back its detached resources.
DocTracker_Resource *DocTracker_Utils_docRelease(DocTracker_Doc *tracked, int *freed);
DocTracker_Resource *DocTracker_Resources_detach(DocTracker_Doc *tracked);
void DocTracker_Resources_destroy(DocTracker_Resource *list);
void DocTracker_Resources_appendList(DocTracker_Resource **list, DocTracker_Resource *more);
