// Saving and export on the "doSaveWorker" job, its cancellation, and the check that a save over the source
// does not overwrite a file that changed on disk.
#include "edr/save.h"

#include "document_internal.h"
#include "fs/file.h"
#include "pal/debug.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "pal/worker.h"
#include "services_internal.h"
#include "url/url.h"

using namespace edr_save;

// The record of one running save, handed to its job. The document points at it while the save runs; the
// side that takes it from the document (the job at its end, or Edr_cancelSave) reports and frees it.
struct Edr_SaveJob {
  Edr *document;
  void *userData;
  Edr_SaveCallback callback;
  Url *url;
  Worker_Job *job;
  int32_t isExport;
  int32_t value1;
  void *data;
  int32_t value2;
};

namespace {

constexpr long kBadArgument = 16;
constexpr long kNoMemory = 1;
constexpr long kStopped = 51;
constexpr const char16_t kMcf[] = u".mcf";

void freeBlock(Edr_SaveJob *block) {
  Url_destroy(block->url);
  Pal_Mem_free(block);
}

// Takes the running save's record under the write lock when it is still the given one (or any, for null).
Edr_SaveJob *takeBlock(Edr *doc, Edr_SaveJob *expected) {
  Edr_SaveJob *taken = doc->saveJob;
  if (taken == nullptr || (expected != nullptr && taken != expected)) return nullptr;
  doc->saveJob = nullptr;
  return taken;
}

void report(Edr_SaveJob *block, int32_t state, long error) {
  if (block->callback != nullptr) block->callback(block->userData, Edr_SaveResult{state, error});
}

void doSaveWorker(void *data) {
  auto *block = static_cast<Edr_SaveJob *>(data);
  Edr *doc = block->document;
  long err = block->isExport ? Edr_exportAs(nullptr, doc, block->url, block->value1, block->data, block->value2)
                             : Edr_saveAs(doc->context, doc, block->url);
  // The hand-over happens under the write lock: a cancel that took the record first joins this job,
  // drops the reference and reports; this job then does neither.
  Edr_writeLockDocumentNonInterruptible(doc);
  bool owner = takeBlock(doc, block) != nullptr;
  Edr_writeUnlockDocument(doc);
  if (!owner) return;
  int32_t state = err == 0 ? kDone : err == kStopped ? kCancelled : kFailed;
  if (err != 0) {
    const char16_t *message = Error_format(err);
    Debug_printf("Edr save failed: %S[%d]\n", message != nullptr ? message : u"", static_cast<int>(err));
  }
  report(block, state, err);
  Worker_Job *job = block->job;
  freeBlock(block);
  Edr_destroy(doc);
  Worker_detach(job);
}

long startSave(Edr *doc, const Url *url, void *userData, Edr_SaveCallback callback, int isExport, int32_t value1,
               void *data, int32_t value2) {
  if (doc == nullptr || url == nullptr) return kBadArgument;
  auto *block = static_cast<Edr_SaveJob *>(Pal_Mem_calloc(1, sizeof(Edr_SaveJob)));
  if (block == nullptr) return kNoMemory;
  block->url = Url_copy(url);
  if (block->url == nullptr) {
    Pal_Mem_free(block);
    return kNoMemory;
  }
  block->document = doc;
  block->userData = userData;
  block->callback = callback;
  block->isExport = isExport;
  block->value1 = value1;
  block->data = data;
  block->value2 = value2;
  Edr_createReference(doc);
  long err;
  for (;;) {
    err = Edr_cancelSave(doc);
    if (err == 0) err = Edr_writeLockDocument(doc);
    if (err != 0) break;
    // Another save may have started between the cancel and the lock: it is cancelled too.
    if (doc->saveJob == nullptr) {
      doc->saveJob = block;
      err = Worker_createInternal(doc->context, &block->job, kJobPriority, doSaveWorker, block, nullptr, kJobStack,
                                  kJobName);
      if (err != 0) doc->saveJob = nullptr;
      Edr_writeUnlockDocument(doc);
      break;
    }
    Edr_writeUnlockDocument(doc);
  }
  if (err != 0) {
    freeBlock(block);
    Edr_destroy(doc);
  }
  return err;
}

// The modification time of the resource by its URL; file systems that cannot answer by URL (the disk's)
// answer through an open handle.
long queryTime(WenaxContext *ctx, const Url *url, int64_t *time) {
  *time = 0;
  long err = File_getInfoByUrl(ctx, url, File_Info_ModTime, time);
  if (err == 0) return 0;
  File *file = nullptr;
  uint32_t outFlags = 0;
  if (File_open(url, File_Flag_Read, &file, &outFlags, ctx) != 0) return err;
  err = File_getInfo(file, File_Info_ModTime, time);
  File_close(file);
  return err;
}

// The modification time of the resource, -1 when it cannot be read or is 0.
int64_t modificationTime(WenaxContext *ctx, const Url *url) {
  int64_t time = 0;
  if (url == nullptr || queryTime(ctx, url, &time) != 0 || time == 0) return kNoSaveTime;
  return time;
}

}  // namespace

long Edr_save(Edr *doc, const Url *url, void *userData, Edr_SaveCallback callback) {
  return startSave(doc, url, userData, callback, 0, 0, nullptr, 0);
}

long Edr_export(Edr *doc, const Url *url, int32_t value1, void *data, int32_t value2, void *userData,
                Edr_SaveCallback callback) {
  return startSave(doc, url, userData, callback, 1, value1, data, value2);
}

long Edr_exportAs(void *, Edr *doc, const Url *url, int32_t value1, void *data, int32_t value2) {
  if (doc == nullptr) return kBadArgument;
  const Edr_ExportServices *e = EDR_SERVICE(exporter);
  if (e == nullptr || e->pdfExport == nullptr) return kNoExporter;
  return e->pdfExport(doc, url, value1, data, value2);
}

long Edr_saveAs(WenaxContext *ctx, Edr *doc, const Url *url) {
  if (doc == nullptr || url == nullptr) return kBadArgument;
  Edr_SaveAsFn saveAs;
  {
    long err = Edr_readLockDocument(doc);
    if (err != 0) return err;
    saveAs = doc->saveAs;
    long check = 0;
    if (saveAs != nullptr && doc->sourceUrl != nullptr && doc->lastSaveTime != kNoSaveTime) {
      char16_t *path = nullptr;
      Url_extractSegment(doc->sourceUrl, Url_Segment_Path, &path);
      if (path == nullptr || ustrstr(path, kMcf) == nullptr) {
        int64_t time = 0;
        check = queryTime(ctx, doc->sourceUrl, &time);
        if (check == 0 && time != doc->lastSaveTime) check = kChangedOnDisk;
      }
      Pal_Mem_free(path);
    }
    Edr_readUnlockDocument(doc);
    if (saveAs == nullptr) return kNotSavable;
    if (check != 0) return check;
  }
  long err = saveAs(ctx, doc, url);
  if (err != 0) return err;
  Url *source = nullptr;
  if (Edr_getSourceUrl(doc, &source) == 0 && source != nullptr && Url_cmp(source, url, Url_Segment_All) == 0)
    Edr_storeLastSaveTime(doc, url);
  Url_destroy(source);
  return 0;
}

long Edr_cancelSave(Edr *doc) {
  if (doc == nullptr) return 0;
  long err = Edr_writeLockDocument(doc);
  if (err != 0) return err;
  Edr_SaveJob *block = takeBlock(doc, nullptr);
  if (block != nullptr) Worker_shutdown(block->job);
  Edr_writeUnlockDocument(doc);
  if (block == nullptr) return 0;
  Worker_join(block->job);
  report(block, kCancelled, 0);
  freeBlock(block);
  Edr_destroy(doc);
  return 0;
}

long Edr_storeLastSaveTime(Edr *doc, const Url *url) {
  if (doc == nullptr) return kBadArgument;
  int64_t time = modificationTime(doc->context, url);
  long err = Edr_writeLockDocument(doc);
  if (err != 0) return err;
  doc->lastSaveTime = time;
  Edr_writeUnlockDocument(doc);
  return 0;
}

int Edr_saveOverOriginal(Edr *doc, const Url *url) {
  if (doc == nullptr) return 1;
  Url *source = nullptr;
  Edr_getSourceUrl(doc, &source);
  int cmp = Url_cmp(url, source, Url_Segment_Scheme | Url_Segment_Authority | Url_Segment_Path | Url_Segment_Query);
  Url_destroy(source);
  if (cmp == 0 && Edr_writeLockDocument(doc) == 0) {
    doc->savingOverSource = 1;
    Edr_writeUnlockDocument(doc);
  }
  return cmp;
}

int Edr_savingOverOriginal(Edr *doc) {
  if (doc == nullptr) return 0;
  Edr_readLockDocument(doc);
  int flag = doc->savingOverSource;
  Edr_readUnlockDocument(doc);
  return flag;
}

int Edr_isSavable(Edr *doc) {
  if (doc == nullptr) return 0;
  Edr_readLockDocument(doc);
  int savable = doc->saveAs != nullptr;
  Edr_readUnlockDocument(doc);
  return savable;
}

long Edr_setSaveAsCallback(Edr *doc, Edr_SaveAsFn callback) {
  if (doc == nullptr) return kBadArgument;
  long err = Edr_writeLockDocument(doc);
  if (err != 0) return err;
  doc->saveAs = callback;
  Edr_writeUnlockDocument(doc);
  return 0;
}

long Edr_setSaveNotifyCallbacks(Edr *doc, Edr_SaveStartingFn starting, Edr_SaveCompleteFn complete) {
  if (doc == nullptr) return kBadArgument;
  long err = Edr_writeLockDocument(doc);
  if (err != 0) return err;
  doc->saveStarting = starting;
  doc->saveComplete = complete;
  Edr_writeUnlockDocument(doc);
  return 0;
}

long Edr_notifyAgentOfSaveStarting(Edr *doc, void *a1, void *a2, void *a3, void *a4, void *a5) {
  if (doc == nullptr) return 0;
  Edr_readLockDocument(doc);
  Edr_SaveStartingFn starting = doc->saveStarting;
  Edr_readUnlockDocument(doc);
  return starting != nullptr ? starting(doc, a1, a2, a3, a4, a5) : 0;
}

long Edr_notifyAgentOfSaveComplete(Edr *doc, int32_t value) {
  if (doc == nullptr) return 0;
  Edr_readLockDocument(doc);
  Edr_SaveCompleteFn complete = doc->saveComplete;
  Edr_readUnlockDocument(doc);
  return complete != nullptr ? complete(doc, value) : 0;
}
