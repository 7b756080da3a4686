// Fuzz target: a compound file from memory, its directory walked and every stream read to its end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fs/file.h"
#include "fs/fss.h"
#include "package/ole.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"

namespace {

WenaxContext *context() {
  static WenaxContext *ctx = [] {
    WenaxContext *c = Wenax_newContext();
    Pal_Thread_initialise(c);
    Fs_initialise(c, Fs_Systems_registerLegacy);
    return c;
  }();
  return ctx;
}

// Every stream of every storage, the storages found through their parents' children.
void readStreams(Ole_docFile *doc) {
  char buffer[4096];
  std::vector<int32_t> storages{0};
  while (!storages.empty()) {
    int32_t storage = storages.back();
    storages.pop_back();
    int32_t entry = 0;
    for (long err = Ole_entry_first(doc, storage, &entry); err == 0; err = Ole_entry_next(doc, storage, &entry)) {
      if (entry == storage) continue;  // the root is listed among its own children
      int32_t type = 0;
      if (Ole_entry_readType(doc, entry, &type) != 0) continue;
      if (type == Ole_Type_Storage) {
        storages.push_back(entry);
        continue;
      }
      Ole_stream *stream = nullptr;
      if (Ole_stream_open(doc, &stream, entry) != 0) continue;
      for (int k = 0; k < 1024; ++k) {
        uint32_t got = 0;
        if (Ole_stream_readBlock(stream, sizeof buffer, &got, buffer) != 0 || got == 0) break;
      }
      Ole_stream_close(&stream);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = context();
  auto *copy = static_cast<uint8_t *>(Pal_Mem_malloc(size + 1));
  if (copy == nullptr) return 0;
  if (size != 0) std::memcpy(copy, data, size);
  File *file = nullptr;
  if (File_openMemFss(copy, size, 1, File_Flag_Read | File_Flag_RandomAccess, &file, nullptr, ctx) != 0) return 0;
  Ole_docFile *doc = nullptr;
  if (Ole_docFile_openByFileHandle(file, &doc) == 0) {
    readStreams(doc);
    Ole_docFile_close(&doc);
  }
  File_close(file);
  return 0;
}
