// Fuzz target: a ZIP archive from memory, opened, listed, and every member read by name to its end.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fs/file.h"
#include "fs/fss.h"
#include "package/zip.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "text/uconv.h"

namespace {

WenaxContext *context() {
  static WenaxContext *ctx = [] {
    WenaxContext *c = Wenax_newContext();
    Pal_Thread_initialise(c);
    Fs_initialise(c, Fs_Systems_registerLegacy);
    Uconv_initialise(c);
    return c;
  }();
  return ctx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = context();
  auto *copy = static_cast<uint8_t *>(Pal_Mem_malloc(size + 1));
  if (copy == nullptr) return 0;
  if (size != 0) std::memcpy(copy, data, size);
  File *file = nullptr;
  if (File_openMemFss(copy, size, 1, File_Flag_Read | File_Flag_RandomAccess, &file, nullptr, ctx) != 0) return 0;
  Zip_File *zip = nullptr;
  if (Zip_File_open(ctx, file, &zip) == 0) {
    char buffer[4096];
    for (;;) {
      const Zip_Entry *entry = nullptr;
      if (Zip_File_readDir(zip, &entry) != 0 || entry == nullptr) break;
      Zip_Zipped_File *member = nullptr;
      if (Zip_Zipped_File_open(zip, Zip_File_getEntryName(entry), &member) != 0) continue;
      // A bounded number of reads: the inflate limit bounds a member, this bounds the time per input.
      for (int i = 0; i < 256; ++i) {
        size_t got = 0;
        if (Zip_Zipped_File_read(member, buffer, sizeof buffer, &got) != 0 || got == 0) break;
      }
      Zip_Zipped_File_close(member);
    }
    Zip_File_close(zip);
  }
  File_close(file);
  return 0;
}
