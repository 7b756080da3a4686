// qzdump IN: loads a document with the library, waits for its pages and writes the document model's debug
// dump to the standard output. Exit status 0 when the dump was written, 1 when the document could not be
// loaded, 2 for a usage error.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/tavelo.h"
#include "edr/dump.h"
#include "tavelo_internal.h"

namespace {

struct LoadState {
  TaveloDoc *doc = nullptr;
  int error = 0;
  int engineCode = 0;
};

// Runs on the engine's threads: the first error ends the load.
void onLoadError(void *data, int error, int engineCode) {
  auto *state = static_cast<LoadState *>(data);
  if (state->error == 0) {
    state->error = error;
    state->engineCode = engineCode;
  }
  TaveloDoc_abortLoad(state->doc);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qzdump IN\n");
    return 2;
  }
  char absolute[PATH_MAX];
  if (realpath(argv[1], absolute) == nullptr) {
    std::fprintf(stderr, "qzdump: cannot open %s\n", argv[1]);
    return 1;
  }
  TaveloLib *lib = nullptr;
  if (TaveloLib_create(&lib, nullptr) != 0) {
    std::fprintf(stderr, "qzdump: the library could not be started\n");
    return 1;
  }
  LoadState state;
  TaveloDocType type = TaveloLib_getDocTypeFromFileContents(lib, absolute);
  long err = TaveloLib_loadDocument(lib, absolute, type, nullptr, onLoadError, &state, &state.doc);
  if (err != 0 || state.doc == nullptr) {
    std::fprintf(stderr, "qzdump: %s could not be loaded (%ld)\n", argv[1], err);
    TaveloLib_destroy(lib);
    return 1;
  }
  int pages = 0;
  TaveloDoc_getNumPages(state.doc, &pages);
  int status = 0;
  if (state.error != 0) {
    std::fprintf(stderr, "qzdump: %s could not be loaded (error %d, engine code %d)\n", argv[1], state.error,
                 state.engineCode);
    status = 1;
  } else {
    // The engine sends text for the standard streams to its debug channel; a stream of our own on the same
    // descriptor keeps it.
    int fd = dup(STDOUT_FILENO);
    FILE *out = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (out == nullptr) {
      if (fd >= 0) close(fd);
      status = 1;
    } else {
      Edr_dump(state.doc->edr, out);
      if (std::fclose(out) != 0) status = 1;
    }
  }
  TaveloDoc_destroy(state.doc);
  TaveloLib_destroy(lib);
  return status;
}
