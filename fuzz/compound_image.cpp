// Compound files read from a disk file, whose whole-file image lets the reader hand out stream bytes in
// place: opened, every storage walked, every stream read, and views of every stream checked against
// copying reads. The input is written to a file of the process's own in the temporary directory.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fs/file.h"
#include "fuzz_support.h"
#include "url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  if (ctx == nullptr) return 0;
  const char *directory = std::getenv("TMPDIR");
  static const std::string path = std::string(directory != nullptr && *directory != 0 ? directory : "/tmp") +
                                  "/qz-fuzz-compound-" + std::to_string(getpid()) + ".doc";
  if (FILE *f = std::fopen(path.c_str(), "wb")) {
    bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) return 0;
  } else {
    return 0;
  }
  Url *url = Url_createFromUtf8(("file://" + path).c_str());
  File *file = nullptr;
  if (url != nullptr && File_open(url, File_Flag_Read | File_Flag_RandomAccess, &file, nullptr, ctx) == 0) {
    QzExercise_compound(ctx, file);
    File_close(file);
  }
  Url_destroy(url);
  std::remove(path.c_str());
  return 0;
}
