// Loading progress: one object shared by a document with its sub-documents and images, which weighs what
// the loaders report against five tasks into one percentage, tells the host when it moved, and enforces
// the optional download limit.
#pragma once

#include <cstdint>

#include "pal/thread.h"

struct WenaxContext;

// The tasks, as the loaders use them.
enum : int32_t {
  Progress_Task_Source = 0,              // the document's text read
  Progress_Task_Images = 1,              // one unit per image started and finished
  Progress_Task_DocumentsLoaded = 2,     // one unit per document and sub-document translated
  Progress_Task_DocumentsCompleted = 3,  // one unit per document completed
  Progress_Task_Downloaded = 4,          // bytes fetched for the document and its resources
};
constexpr int32_t Progress_TaskCount = 5;

// The standard weights of the tasks; the downloaded bytes weigh nothing.
inline constexpr uint32_t tasksWeights[Progress_TaskCount] = {30, 50, 10, 10, 0};

// Information codes of the events the object posts, and the error of loading past the download limit.
constexpr int32_t Progress_Info_Changed = 32;
constexpr int32_t Progress_Info_DownloadLimitReached = 33;
constexpr long Progress_Err_DownloadLimit = 914;
constexpr long Progress_Err_Argument = 8;

// The setting that limits the bytes downloaded for one document (0: no limit).
inline constexpr const char *Progress_DownloadLimitKey = "Vorlix_downloadLimit";

// Posts an information event with that code and value on the context's main queue, for no document.
// The document model installs its dispatcher; until then nothing is posted.
typedef long (*Progress_InfoDispatchFn)(WenaxContext *ctx, int32_t code, int64_t value);
void Progress_setInfoDispatcher(Progress_InfoDispatchFn fn);

struct Progress_Task {
  int32_t current;  // -1: not counted (increments are ignored)
  int32_t maximum;  // -1: no maximum (no clamping; counts as 0 percent)
};

struct Progress {
  WenaxContext *context;
  Pal_Mutex mutex;  // guards everything below
  Progress_Task tasks[Progress_TaskCount];
  int32_t references;
  int32_t downloadLimit;  // bytes; 0 none
  int32_t limitReached;
  int32_t lastTotal;  // at the last report; -1 none yet
  Progress_Task lastTasks[Progress_TaskCount];
  int32_t *keys;  // resource keys already counted, kept only under a limit
  int32_t keyCapacity;
  int32_t keyCount;
  int32_t documentId;  // carried by the events
};

// 1 out of memory, 8 without ctx or out.
long Progress_create(WenaxContext *ctx, Progress **out);
void Progress_createReference(Progress **progress);
// Drops one reference; the last frees the object. NULL is ignored.
void Progress_destroy(Progress *progress);
long Progress_set(Progress *progress, int32_t task, int32_t value);
long Progress_setMax(Progress *progress, int32_t task, int32_t maximum);
// 914 once the download limit is reached (now or earlier), unless reporting failed.
long Progress_increment(Progress *progress, int32_t task, int32_t delta);
long Progress_incrementMax(Progress *progress, int32_t task, int32_t delta);
long Progress_get(Progress *progress, int32_t task, int32_t *current, int32_t *maximum);
// The weighted total in percent, -1 when there is none.
int32_t Progress_getTotal(Progress *progress, const uint32_t *weights);
void Progress_reset(Progress *progress);
void Progress_normalise(Progress *progress);
long Progress_changed(Progress *progress);
// The hook of file loading: bytes fetched and a change of the expected total, for a request of a kind
// (0 first, 2 possibly repeated) and a resource key.
long Progress_callback(Progress *progress, int32_t bytes, int32_t maxDelta, int32_t requestKind, int32_t key);
int Progress_isDownloadLimitReached(Progress *progress);
void Progress_setEdrId(Progress *progress, int32_t id);
