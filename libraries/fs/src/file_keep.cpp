// The keeps of open handles: a short list of records, one for each handle whose file a reader keeps parsed,
// looked at by every close only while it holds any.
#include "fs/file_keep.h"

#include <atomic>
#include <mutex>

#include "fs/file.h"
#include "fs_internal.h"
#include "pal/mem.h"

namespace {

struct Keep {
  const File *file;
  void *kept;
  void (*drop)(void *kept);
  Keep *next;
};

std::mutex keepsLock;
Keep *keeps = nullptr;
std::atomic<int> keepCount{0};

// The link that points at the handle's record, or at the list's end.
Keep **linkOf(const File *file) {
  Keep **link = &keeps;
  while (*link != nullptr && (*link)->file != file) link = &(*link)->next;
  return link;
}

}  // namespace

long File_setKept(File *file, void *kept, void (*drop)(void *kept)) {
  if (file == nullptr || kept == nullptr || drop == nullptr) return File_Err_BadArgument;
  std::lock_guard<std::mutex> guard(keepsLock);
  Keep **link = linkOf(file);
  if (*link != nullptr) return File_Err_NotSupported;
  auto *record = static_cast<Keep *>(Pal_Mem_malloc(sizeof(Keep)));
  if (record == nullptr) return File_Err_NoMemory;
  *record = Keep{file, kept, drop, nullptr};
  *link = record;
  keepCount.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

void *File_getKept(const File *file, void (*drop)(void *kept)) {
  if (file == nullptr || drop == nullptr || keepCount.load(std::memory_order_relaxed) == 0) return nullptr;
  std::lock_guard<std::mutex> guard(keepsLock);
  Keep *record = *linkOf(file);
  return record != nullptr && record->drop == drop ? record->kept : nullptr;
}

void fs_dropKept(File *file) {
  // A handle's keep is set and dropped on the thread that holds the handle, so a count of 0 seen here
  // leaves none of this handle's behind.
  if (keepCount.load(std::memory_order_relaxed) == 0) return;
  Keep *record = nullptr;
  {
    std::lock_guard<std::mutex> guard(keepsLock);
    Keep **link = linkOf(file);
    record = *link;
    if (record == nullptr) return;
    *link = record->next;
    keepCount.fetch_sub(1, std::memory_order_relaxed);
  }
  // The drop runs outside the lock: it may close other handles.
  record->drop(record->kept);
  Pal_Mem_free(record);
}
