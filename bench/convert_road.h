// One conversion as a host makes it through the library API: the document loaded, its layout waited for and
// exported as PDF, with the first load error caught.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "api/tavelo.h"

namespace bench_road {

struct LoadState {
  TaveloDoc *doc = nullptr;
  std::atomic<int> error{0};
};

inline void onLoadError(void *data, int error, int) {
  auto *state = static_cast<LoadState *>(data);
  int none = 0;
  state->error.compare_exchange_strong(none, error);
  TaveloDoc_abortLoad(state->doc);
}

// Loads the document, waits for its layout and exports it as PDF; 0 or the first error, with the page count.
// The PDF stays where it was written.
inline long convert(TaveloLib *lib, const std::string &input, const std::string &output, int *pages) {
  *pages = 0;
  LoadState state;
  long err = TaveloLib_loadDocument(lib, input.c_str(), TaveloDocType_Unknown, nullptr, onLoadError, &state,
                                    &state.doc);
  if (err != 0) return err;
  err = TaveloDoc_getNumPages(state.doc, pages);
  if (err == 0 && state.error != 0) err = state.error;
  int saveState = 0;
  if (err == 0) err = TaveloDoc_exportAsPDFSync(state.doc, output.c_str(), kTaveloSaveDirect, &saveState);
  if (err == 0 && saveState != 0) err = -saveState;
  TaveloDoc_destroy(state.doc);
  return err;
}

inline double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Whether the office suite that scripts/install-peers installs is there.
inline bool havePeer() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

// The peer's conversion of the file to PDF in directory/peer, in a profile of its own under directory so
// that no running instance answers.
inline bool convertWithPeer(const std::string &directory, const std::string &input) {
  std::string command = "soffice -env:UserInstallation=file://" + directory +
                        "/peer-profile --headless --convert-to pdf --outdir '" + directory + "/peer' '" + input +
                        "' >/dev/null 2>&1";
  namespace fs = std::filesystem;
  return std::system(command.c_str()) == 0 &&
         fs::exists(directory + "/peer/" + fs::path(input).stem().string() + ".pdf");
}

// One benchmark iteration per conversion of the input by the engine and, when it is there, by the peer; the
// counters give both times and their ratio (the engine's over the peer's).
inline void convertBesidePeer(benchmark::State &state, TaveloLib *lib, const std::string &directory,
                              const std::string &input) {
  bool peer = havePeer();
  double engineTotal = 0, peerTotal = 0;
  int pages = 0;
  for (auto _ : state) {
    double start = wallSeconds();
    long err = convert(lib, input, directory + "/engine.pdf", &pages);
    double engine = wallSeconds() - start;
    if (err != 0) {
      state.SkipWithError(("conversion failed with error " + std::to_string(err)).c_str());
      break;
    }
    state.SetIterationTime(engine);
    engineTotal += engine;
    if (peer) {
      start = wallSeconds();
      if (!convertWithPeer(directory, input)) {
        state.SkipWithError("the peer's conversion failed");
        break;
      }
      peerTotal += wallSeconds() - start;
    }
  }
  auto n = static_cast<double>(state.iterations());
  state.counters["pages"] = pages;
  if (n > 0) state.counters["engine_s"] = engineTotal / n;
  if (n > 0 && peer && peerTotal > 0) {
    state.counters["peer_s"] = peerTotal / n;
    state.counters["engine_over_peer"] = engineTotal / peerTotal;
  }
}

}  // namespace bench_road
