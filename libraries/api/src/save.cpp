// Saving and PDF export of a document: the temporary file that protects an existing target, the move of
// the finished file into place with a backup, the modified state after a save, and the synchronous wait.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/tavelo.h"
#include "edr/docprops.h"
#include "edr/save.h"
#include "fs/file.h"
#include "fs/file_disk.h"
#include "fs/file_services.h"
#include "fs/filepath.h"
#include "fs/savefile.h"
#include "pal/context.h"
#include "pal/debug.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "properties/properties.h"
#include "tavelo_internal.h"
#include "text/utf8.h"
#include "url/url.h"

namespace {

constexpr long kNoMemory = 1;
constexpr long kBadArgument = 16;
constexpr long kBadPath = 8;
constexpr long kFileError = 2;  // a temporary or backup name could not be had
constexpr const char *kTempPathKey = "FileTemporaryPath";
// Backups "~f", then "~f.1" up to this many further names, so that no file of that name is overwritten.
constexpr int kBackupNames = 1000;

struct SyncWait {
  Pal_Semaphore semaphore;
  int *stateSlot;
  long error;
};

// Marks a save as running for a caller that asked not to be told.
void noCompletion(void *, int, int) {}

void syncSaveResult(void *data, int state, int error) {
  auto *w = static_cast<SyncWait *>(data);
  if (w->stateSlot != nullptr) *w->stateSlot = state;
  w->error = error;
  Pal_Thread_semaphoreSignal(&w->semaphore);
}

WenaxContext *contextOf(TaveloDoc *doc) { return doc->library != nullptr ? doc->library->context : nullptr; }

void clearSaveState(TaveloDoc *doc) {
  Url_destroy(doc->saveTarget);
  Url_destroy(doc->saveTemporary);
  doc->saveTarget = nullptr;
  doc->saveTemporary = nullptr;
  doc->saveCompletionData = nullptr;
  doc->saveIsExport = 0;
  doc->saveCompletion = nullptr;
}

// The local path of a URL in UTF-8, for the caller to free; none when it has none or memory runs out.
char *localPath(WenaxContext *ctx, const Url *url) {
  char16_t *wide = nullptr;
  if (File_getLocalFilename(url, &wide, ctx) != 0 || wide == nullptr) return nullptr;
  char *narrow = Ustring_unicodeToUtf8(wide);
  Pal_Mem_free(wide);
  return narrow;
}

// Whether the URL names the file the document was loaded from, however it is spelled.
bool isSource(TaveloDoc *doc, const Url *url) {
  WenaxContext *ctx = contextOf(doc);
  Url *source = nullptr;
  if (Edr_getSourceUrl(doc->edr, &source) != 0 || source == nullptr) return false;
  char *a = localPath(ctx, source);
  char *b = localPath(ctx, url);
  Url_destroy(source);
  struct stat sa = {};
  struct stat sb = {};
  bool same = a != nullptr && b != nullptr && stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
              sa.st_ino == sb.st_ino;
  Pal_Mem_free(a);
  Pal_Mem_free(b);
  return same;
}

// The temporary URL of a save that is not written straight to the path (step by step as the messages say).
long buildTemporary(TaveloDoc *doc, const char *path, Url **out) {
  WenaxContext *ctx = contextOf(doc);
  const char *slash = strrchr(path, '/');
  if (slash == nullptr) {
    Debug_printf("QZL: Error: Badly formatted path, no '/': %s\n", path);
    return kBadPath;
  }
  char16_t *directory = Pal_Properties_getString(ctx, ctx->properties, kTempPathKey, nullptr);
  if (directory == nullptr || directory[0] == 0) {
    Pal_Mem_free(directory);
    Debug_printf("QZL: Error: TaveloLib_setTempPath not called\n");
    return kBadPath;
  }
  char *fixed = File_fixPathUtf8(ctx, directory, 0);
  Pal_Mem_free(directory);
  if (fixed == nullptr) return kNoMemory;
  size_t dirLength = strlen(fixed);
  const char *separator = dirLength > 0 && fixed[dirLength - 1] == '/' ? "" : "/";
  const char *name = slash + 1;
  size_t length = dirLength + strlen(separator) + strlen(name) + 1;
  char *joined = static_cast<char *>(Pal_Mem_malloc(length));
  long err = joined == nullptr ? kNoMemory : 0;
  if (err == 0) {
    snprintf(joined, length, "%s%s%s", fixed, separator, name);
    // A temporary directory that is the target's own would put the temporary file beside the target.
    if (FilePath_compare(joined, path)) {
      Debug_printf("QZL: Error: savePath (%s) and internal temporary file (%s) are identical\n", path, joined);
      err = kBadPath;
    }
  }
  char *unique = nullptr;
  // The file is renamed over the target: it is made with the target's permissions, or a new file's.
  if (err == 0) err = File_createUnique(joined, path, kFileError, &unique);
  if (err == 0) {
    err = Url_fromFilenameRoot(unique, out, 0, 1);
    if (err != 0) unlink(unique);
  }
  Pal_Mem_free(unique);
  Pal_Mem_free(joined);
  Pal_Mem_free(fixed);
  return err;
}

// A backup name beside the target that does not exist yet.
long backupUrl(WenaxContext *ctx, const Url *target, Url **out) {
  char *path = localPath(ctx, target);
  if (path == nullptr) return kNoMemory;
  const char *slash = strrchr(path, '/');
  size_t dirLength = slash == nullptr ? 0 : static_cast<size_t>(slash - path + 1);
  size_t length = strlen(path) + 16;
  char *backup = static_cast<char *>(Pal_Mem_malloc(length));
  long err = backup == nullptr ? kNoMemory : kFileError;
  for (int i = 0; backup != nullptr && i <= kBackupNames; ++i) {
    if (i == 0)
      snprintf(backup, length, "%.*s~%s", static_cast<int>(dirLength), path, path + dirLength);
    else
      snprintf(backup, length, "%.*s~%s.%d", static_cast<int>(dirLength), path, path + dirLength, i);
    struct stat st;
    if (lstat(backup, &st) != 0 && errno == ENOENT) {
      err = Url_fromFilenameRoot(backup, out, 0, 1);
      break;
    }
  }
  Pal_Mem_free(backup);
  Pal_Mem_free(path);
  return err;
}

// Moves the finished temporary file onto the target, the old target set aside until the move succeeded.
long moveIntoPlace(TaveloDoc *doc, WenaxContext *ctx) {
  int exists = 0;
  long err = File_exists(ctx, doc->saveTarget, &exists);
  if (err != 0) return err;
  Url *backup = nullptr;
  if (exists) {
    err = backupUrl(ctx, doc->saveTarget, &backup);
    if (err == 0) err = File_rename(ctx, doc->saveTarget, backup);
    if (err != 0) {
      Url_destroy(backup);
      return err;
    }
  }
  if (File_rename(ctx, doc->saveTemporary, doc->saveTarget) == 0) {
    Url_destroy(doc->saveTemporary);
    doc->saveTemporary = nullptr;
  } else {
    err = File_copy(ctx, doc->saveTemporary, doc->saveTarget);
    if (err != 0) {
      if (backup != nullptr) File_rename(ctx, backup, doc->saveTarget);
      Url_destroy(backup);
      return err;
    }
  }
  if (backup != nullptr) {
    Url *source = nullptr;
    if (Edr_getSourceUrl(doc->edr, &source) == 0 && source != nullptr && Url_cmpEquivalent(source, doc->saveTarget)) {
      char *password = nullptr;
      if (Edr_getDestPassword(doc->edr, &password) == 0) Edr_setSourcePassword(doc->edr, password);
      Pal_Mem_free(password);
    }
    Url_destroy(source);
    err = File_delete(ctx, backup);
    Url_destroy(backup);
  }
  return err;
}

void handleSave(void *user, Edr_SaveResult result) {
  auto *doc = static_cast<TaveloDoc *>(user);
  WenaxContext *ctx = contextOf(doc);
  auto completion = reinterpret_cast<TaveloDoc_SaveCompletionFn>(doc->saveCompletion);
  void *data = doc->saveCompletionData;
  int outcome = 0;
  long error = 0;
  if (result.state == edr_save::kCancelled) {
    outcome = edr_save::kCancelled;
  } else if (result.state != edr_save::kDone) {
    outcome = edr_save::kFailed;
    error = static_cast<long>(result.error);
  } else if (doc->saveTemporary != nullptr && !Url_cmpEquivalent(doc->saveTemporary, doc->saveTarget)) {
    error = moveIntoPlace(doc, ctx);
    if (error != 0) outcome = edr_save::kFailed;
  }
  if (doc->saveTemporary != nullptr && !Url_cmpEquivalent(doc->saveTemporary, doc->saveTarget)) {
    long removed = File_delete(ctx, doc->saveTemporary);
    if (error == 0) error = removed;
  }
  if (!doc->saveIsExport) Edr_setSaveTarget(doc->edr, nullptr);
  const bool saved = outcome == edr_save::kDone && !doc->saveIsExport;
  if (saved) {
    if (doc->statusMutexMade) Pal_Thread_doMutexLock(&doc->statusMutex);
    doc->modified = 0;
    if (doc->statusMutexMade) Pal_Thread_doMutexUnlock(&doc->statusMutex);
    Edr_setEditedFlag(doc->edr, 0);
    Edr_setSourceUrl(doc->edr, doc->saveTarget);
    // The check of the next save compares the source's time with the last one stored: that is now the
    // target's, or a save after a save elsewhere would find the old file's time and be refused.
    Edr_storeLastSaveTime(doc->edr, doc->saveTarget);
  }
  Edr_notifyAgentOfSaveComplete(doc->edr, saved && doc->saveTemporary == nullptr ? 1 : 0);
  clearSaveState(doc);
  if (completion != nullptr && data != nullptr) completion(data, outcome, static_cast<int>(error));
}

long saveOrExport(TaveloDoc *doc, const char *path, int flags, TaveloDoc_SaveCompletionFn completion, void *data,
                  int *syncSlot, int *pages, int pageCount, int isExport, int imageMode) {
  if (doc == nullptr || doc->edr == nullptr || path == nullptr || contextOf(doc) == nullptr) return kBadArgument;
  if (doc->saveCompletion != nullptr) {
    Debug_printf("QZL: Error: Save already in progress\n");
    return kTaveloErrorSaveInProgress;
  }
  WenaxContext *ctx = contextOf(doc);
  // A relative path names a file of the working directory, as the caller's own file calls take it.
  char *absolute = Tavelo_absolutePath(path);
  if (absolute == nullptr) return kNoMemory;
  long err = Url_fromFilenameRoot(absolute, &doc->saveTarget, 0, 1);
  if (err == 0 && !(flags & kTaveloSaveDirect)) {
    err = buildTemporary(doc, absolute, &doc->saveTemporary);
  } else if (err == 0 && !isExport) {
    // A direct save writes a new file beside the target and puts it in the target's place only once it is
    // whole: a failed save leaves the target as it was.
    char *beside = nullptr;
    err = File_makeTemporaryBeside(absolute, kFileError, &beside, &doc->saveTemporary);
    Pal_Mem_free(beside);
  }
  Pal_Mem_free(absolute);
  // The temporary file is ours and empty; only an export written straight to its target loses what was
  // there, unless it is the document's own source, which the writer may read again while it writes.
  if (err == 0 && doc->saveTemporary == nullptr && !isSource(doc, doc->saveTarget)) File_delete(ctx, doc->saveTarget);
  SyncWait wait = {};
  bool semaphoreMade = false;
  if (err == 0 && syncSlot != nullptr) {
    wait.stateSlot = syncSlot;
    err = Pal_Thread_semaphoreInit(ctx, &wait.semaphore, 0, 1);
    semaphoreMade = err == 0;
    completion = syncSaveResult;
    data = &wait;
  }
  if (err == 0) {
    // A non-null completion marks the save as running, whether or not a caller asked to be told.
    doc->saveCompletion = completion != nullptr ? reinterpret_cast<void *>(completion) : reinterpret_cast<void *>(&noCompletion);
    doc->saveCompletionData = data;
    doc->saveIsExport = isExport;
    const Url *destination = doc->saveTemporary != nullptr ? doc->saveTemporary : doc->saveTarget;
    // Links the writer makes relative to the file are relative to where it ends up, not to the temporary.
    if (isExport) {
      err = Edr_export(doc->edr, destination, imageMode, pages, pageCount, doc, handleSave);
    } else {
      err = Edr_setSaveTarget(doc->edr, doc->saveTarget);
      if (err == 0) err = Edr_save(doc->edr, destination, doc, handleSave);
    }
  }
  if (err == 0 && syncSlot != nullptr) {
    Pal_Thread_semaphoreWait(&wait.semaphore);
    Pal_Thread_semaphoreDestroy(&wait.semaphore);
    return wait.error;
  }
  if (err == 0) return 0;
  if (!isExport) Edr_setSaveTarget(doc->edr, nullptr);
  if (doc->saveTemporary != nullptr) File_delete(ctx, doc->saveTemporary);
  clearSaveState(doc);
  if (semaphoreMade) Pal_Thread_semaphoreDestroy(&wait.semaphore);
  return err;
}

}  // namespace

long TaveloDoc_save(TaveloDoc *doc, const char *path, int flags, TaveloDoc_SaveCompletionFn completion, void *data) {
  return saveOrExport(doc, path, flags, completion, data, nullptr, nullptr, 0, 0, 0);
}

long TaveloDoc_exportAsPDF(TaveloDoc *doc, const char *path, int flags, TaveloDoc_SaveCompletionFn completion,
                           void *data, int imageMode) {
  return saveOrExport(doc, path, flags, completion, data, nullptr, nullptr, 0, 1, imageMode);
}

long TaveloDoc_exportAsPDFSync(TaveloDoc *doc, const char *path, int flags, int *state) {
  int ignored = 0;
  return saveOrExport(doc, path, flags, nullptr, nullptr, state != nullptr ? state : &ignored, nullptr, 0, 1, 0);
}

long TaveloDoc_exportPagesAsPDFSync(TaveloDoc *doc, const char *path, int flags, int *pages, int pageCount,
                                    int *state) {
  int ignored = 0;
  return saveOrExport(doc, path, flags, nullptr, nullptr, state != nullptr ? state : &ignored, pages, pageCount, 1, 0);
}
