// The DOC save: the copy of a source's untouched entries (a compound file opened, its WordDocument
// generation read, and every storage and stream but the rebuilt ones copied into a new compound file), then
// the whole save road: the bytes loaded as a DOC file and saved as one again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "fs/filepath.h"
#include "fuzz_support.h"
#include "msword/export.h"
#include "package/ole.h"
#include "road.h"
#include "url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  qz_fuzz::InputFile input(ctx, data, size, ".doc");
  if (input.get() == nullptr) return 0;
  Ole_docFile *source = nullptr;
  if (Ole_docFile_openByFileHandle(input.get(), &source) != 0) return 0;
  Export_PrivData priv{};
  Ole_stream *word = nullptr;
  if (Ole_stream_openByName(source, &word, 0, u"WordDocument") == 0) Ole_stream_readUInt16(word, &priv.wIdent);
  Ole_stream_close(&word);
  char path[] = "/tmp/qzfuzz-doc-save-XXXXXX";
  int fd = mkstemp(path);
  if (fd >= 0) {
    close(fd);
    Url *url = nullptr;
    Ole_docFile *output = nullptr;
    if (Url_fromFilename(path, &url, 0) == 0 && Ole_docFile_create(url, &output, ctx) == 0) {
      copyOleDirectory(&priv, source, 0, output, 0);
      Ole_docFile_sync(output);
      Ole_docFile_close(&output);
    }
    Url_destroy(url);
    unlink(path);
  }
  Ole_docFile_close(&source);
  qz_fuzz::convertBytes(data, size, "doc", true);
  return 0;
}
