// Saving a document in its own format through the save-as callback its importer installed, and exporting it
// as PDF, both on a "doSaveWorker" job that reports to a completion callback; a save over the source file
// refuses to overwrite a file that changed on disk since it was last saved or loaded.
#pragma once

#include <cstdint>

#include "edr/edr.h"

struct WenaxContext;
struct Url;

namespace edr_save {
// Result states.
constexpr int32_t kDone = 0;
constexpr int32_t kFailed = 1;
constexpr int32_t kCancelled = 2;

constexpr long kNotSavable = 1553;      // the document has no save-as callback
constexpr long kChangedOnDisk = 8;      // the source file changed since it was last saved or loaded
constexpr long kNoExporter = 19;        // no PDF writer is installed
constexpr int64_t kNoSaveTime = -1;

constexpr const char *kJobName = "doSaveWorker";
constexpr int kJobPriority = 1;
constexpr int32_t kJobStack = 8192;
}  // namespace edr_save

struct Edr_SaveResult {
  int32_t state;
  int64_t error;
};

// Called once per started save or export, on the save job's thread or on the thread that cancelled it.
typedef void (*Edr_SaveCallback)(void *userData, Edr_SaveResult result);
// Writes the document in its own format to the URL.
typedef long (*Edr_SaveAsFn)(WenaxContext *ctx, Edr *document, const Url *url);
// The format's notifications around a save.
typedef long (*Edr_SaveStartingFn)(Edr *document, void *argument1, void *argument2, void *argument3, void *argument4,
                                   void *argument5);
typedef long (*Edr_SaveCompleteFn)(Edr *document, int32_t value);

// Start a save in the document's own format, or a PDF export with the writer's three arguments; a running
// save of the document is cancelled first. 0 when the job started, else the error (and no report follows).
long Edr_save(Edr *document, const Url *url, void *userData, Edr_SaveCallback callback);
long Edr_export(Edr *document, const Url *url, int32_t exportValue1, void *exportData, int32_t exportValue2,
                void *userData, Edr_SaveCallback callback);
// PDF export on the calling thread.
long Edr_exportAs(void *ignored, Edr *document, const Url *url, int32_t exportValue1, void *exportData,
                  int32_t exportValue2);
// The save step itself: 1553 without a save-as callback, 8 when the source changed on disk.
long Edr_saveAs(WenaxContext *ctx, Edr *document, const Url *url);
// Stops a running save and reports it cancelled; must not be called from the save job. 0, or the write
// lock's error.
long Edr_cancelSave(Edr *document);

long Edr_storeLastSaveTime(Edr *document, const Url *url);
// Compares the URL with the source URL on scheme, authority, path and query and notes a save over the
// source when they are equal; returns the comparison (0 equal).
int Edr_saveOverOriginal(Edr *document, const Url *url);
int Edr_savingOverOriginal(Edr *document);
int Edr_isSavable(Edr *document);
long Edr_setSaveAsCallback(Edr *document, Edr_SaveAsFn callback);
long Edr_setSaveNotifyCallbacks(Edr *document, Edr_SaveStartingFn starting, Edr_SaveCompleteFn complete);
long Edr_notifyAgentOfSaveStarting(Edr *document, void *argument1, void *argument2, void *argument3, void *argument4,
                                   void *argument5);
long Edr_notifyAgentOfSaveComplete(Edr *document, int32_t value);
