// One conversion as a host makes it through the library API: the document loaded, its layout waited for and
// exported as PDF, with the first load error caught.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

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
  long err =
      TaveloLib_loadDocument(lib, input.c_str(), TaveloDocType_Unknown, nullptr, onLoadError, &state, &state.doc);
  if (err != 0) return err;
  err = TaveloDoc_getNumPages(state.doc, pages);
  if (err == 0 && state.error != 0) err = state.error;
  int saveState = 0;
  if (err == 0) err = TaveloDoc_exportAsPDFSync(state.doc, output.c_str(), kTaveloSaveDirect, &saveState);
  if (err == 0 && saveState != 0) err = -saveState;
  TaveloDoc_destroy(state.doc);
  return err;
}

// Loads the document in text mode, its text thrown away, and waits for its layout; 0 or the first error.
inline long ignoreText(void *, int, const char *) { return 0; }
inline long loadText(TaveloLib *lib, const std::string &path) {
  LoadState state;
  long err = TaveloLib_loadDocumentForTxt(lib, path.c_str(), TaveloDocType_Unknown, ignoreText, nullptr, onLoadError,
                                          &state, &state.doc);
  if (err != 0) return err;
  int pages = 0;
  err = TaveloDoc_getNumPages(state.doc, &pages);
  if (err == 0 && state.error != 0) err = state.error;
  TaveloDoc_destroy(state.doc);
  return err;
}

inline double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The CPU time of the whole process, whose conversions run on the library's threads.
inline double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One timed step of a benchmark iteration (a load or a conversion, named by what): its wall time set as the
// iteration's and added to *total, and the process's CPU time over it added to *cpu when that is given;
// false, with the run marked failed, when the step fails.
template <class Step>
inline bool timeStep(benchmark::State &state, const char *what, Step step, double *total, double *cpu = nullptr) {
  double start = wallSeconds();
  double cpuStart = cpu != nullptr ? processCpuSeconds() : 0;
  long err = step();
  double seconds = wallSeconds() - start;
  if (cpu != nullptr) *cpu += processCpuSeconds() - cpuStart;
  if (err != 0) {
    state.SkipWithError((std::string(what) + " failed with error " + std::to_string(err)).c_str());
    return false;
  }
  state.SetIterationTime(seconds);
  *total += seconds;
  return true;
}

// One timed text-mode load of a benchmark iteration; the process's CPU time over it is added to *cpu when
// that is given.
inline bool timeTextLoad(benchmark::State &state, TaveloLib *lib, const std::string &path, double *total,
                         double *cpu = nullptr) {
  return timeStep(
      state, "load", [&] { return loadText(lib, path); }, total, cpu);
}

// One timed conversion of a benchmark iteration to the output.
inline bool timeConversion(benchmark::State &state, TaveloLib *lib, const std::string &input, const std::string &output,
                           int *pages, double *total, double *cpu = nullptr) {
  return timeStep(
      state, "conversion", [&] { return convert(lib, input, output, pages); }, total, cpu);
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

// A private directory named after the prefix and a library started with its temporary path there and the
// machine's DejaVu and Liberation fonts; false (with a message naming the bench) when either fails.
inline bool startLibrary(const char *bench, std::string *directory, TaveloLib **lib) {
  namespace fs = std::filesystem;
  std::string pattern = fs::temp_directory_path().string() + "/qz-" + bench + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) return false;
  *directory = name.data();
  TaveloLib_setLocale("en-gb");
  if (long err = TaveloLib_create(lib, nullptr); err != 0 || TaveloLib_setTempPath(*lib, directory->c_str()) != 0) {
    std::fprintf(stderr, "%s: the library did not start (error %ld)\n", bench, err);
    return false;
  }
  for (const char *dir : {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation"})
    if (fs::exists(dir)) TaveloLib_installFonts(*lib, dir);
  return true;
}

// One run of repetitions (three unless given) of one iteration each, timed by hand.
inline void registerConversion(const std::string &name, void (*fn)(benchmark::State &, const std::string &),
                               const std::string &input, int repetitions = 3) {
  benchmark::RegisterBenchmark(name.c_str(), fn, input)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(1)
      ->Repetitions(repetitions)
      ->ReportAggregatesOnly(true);
}

// The library stopped and the directory removed.
inline void stopLibrary(const std::string &directory, TaveloLib *lib) {
  TaveloLib_destroy(lib);
  std::error_code ec;
  std::filesystem::remove_all(directory, ec);
}

// The main of a bench whose library starts with its first conversion: the benchmarks run, then the
// library, when one was started, stops.
inline int runThenStop(int argc, char **argv, const std::string &directory, TaveloLib *const &lib) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (lib != nullptr) stopLibrary(directory, lib);
  return 0;
}

}  // namespace bench_road
