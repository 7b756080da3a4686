// A package of the corpus loaded and saved unedited through the library API, and in the same run saved again
// in its own format by the office suite that scripts/install-peers installs, converting it headless. Each
// iteration times the engine's load and save together (the peer's run loads the file too) and the save alone;
// the counters give both times and the ratio of the engine's over the peer's. Without the peer only the
// engine's times are reported, without the corpus nothing runs. Shared by the save benches of each format.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "api/tavelo.h"
#include "convert_road.h"

namespace package_save {

namespace fs = std::filesystem;

// What one bench saves: corpus files (named, or the largest of a folder that the engine saves), the extension
// of the saved file and the bench's name.
struct Subject {
  std::vector<std::string> files;  // relative to the corpus
  const char *extension;
  const char *name;
  bool trackChanges;  // loaded as qzconvert --save loads it
  int repetitions;    // held so that a run of the bench stays within a minute
  bool odtEditing = false;        // OpenDocument text is saved only when it loads editable
  const char *largestIn = nullptr;  // a corpus folder whose largest files of the extension are saved
  size_t largestCount = 0;
};

inline std::string gDirectory;
inline TaveloLib *gLibrary = nullptr;
inline Subject gSubject{};

struct SaveWait {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  int state = 0;
  int error = 0;
};

inline void onSaved(void *data, int state, int error) {
  auto *wait = static_cast<SaveWait *>(data);
  std::lock_guard<std::mutex> lock(wait->mutex);
  wait->finished = true;
  wait->state = state;
  wait->error = error;
  wait->done.notify_all();
}

// Loads the file, waits for its layout and saves it to output; 0 or the first error, with the save's own time.
inline long loadAndSave(const std::string &input, const std::string &output, double *saveSeconds) {
  bench_road::LoadState state;
  long err = TaveloLib_loadDocument(gLibrary, input.c_str(), TaveloDocType_Unknown, nullptr, bench_road::onLoadError,
                                    &state, &state.doc);
  if (err != 0) return err;
  int pages = 0;
  err = TaveloDoc_getNumPages(state.doc, &pages);
  if (err == 0 && state.error != 0) err = state.error;
  SaveWait wait;
  double start = bench_road::wallSeconds();
  if (err == 0) err = TaveloDoc_save(state.doc, output.c_str(), 0, onSaved, &wait);
  if (err == 0) {
    std::unique_lock<std::mutex> lock(wait.mutex);
    wait.done.wait(lock, [&wait] { return wait.finished; });
    if (wait.state != 0) err = wait.error != 0 ? wait.error : -wait.state;
  }
  *saveSeconds = bench_road::wallSeconds() - start;
  TaveloDoc_destroy(state.doc);
  return err;
}

// The peer's save of the same file in its format, in a profile of its own so that no running instance answers.
inline bool saveWithPeer(const std::string &input) {
  std::string command = "soffice -env:UserInstallation=file://" + gDirectory +
                        "/peer-profile --headless --convert-to " + gSubject.extension + " --outdir '" + gDirectory +
                        "/peer' '" + input + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 &&
         fs::exists(gDirectory + "/peer/" + fs::path(input).stem().string() + "." + gSubject.extension);
}

inline void packageSave(benchmark::State &state, const std::string &input) {
  bool peer = bench_road::havePeer();
  if (peer) {
    // The peer's first start makes its profile; that is no part of a save.
    saveWithPeer(input);
  }
  double engineTotal = 0, saveTotal = 0, peerTotal = 0;
  for (auto _ : state) {
    double start = bench_road::wallSeconds();
    double save = 0;
    // Not in the temporary directory itself, where the library puts the file it writes first.
    long err = loadAndSave(input, gDirectory + "/engine/saved." + gSubject.extension, &save);
    double engine = bench_road::wallSeconds() - start;
    if (err != 0) {
      state.SkipWithError(("the save failed with error " + std::to_string(err)).c_str());
      break;
    }
    state.SetIterationTime(engine);
    engineTotal += engine;
    saveTotal += save;
    if (peer) {
      start = bench_road::wallSeconds();
      if (!saveWithPeer(input)) {
        state.SkipWithError("the peer's save failed");
        break;
      }
      peerTotal += bench_road::wallSeconds() - start;
    }
  }
  auto n = static_cast<double>(state.iterations());
  if (n > 0) {
    state.counters["engine_s"] = engineTotal / n;
    state.counters["engine_save_s"] = saveTotal / n;
  }
  if (n > 0 && peer && peerTotal > 0) {
    state.counters["peer_s"] = peerTotal / n;
    state.counters["engine_over_peer"] = engineTotal / peerTotal;
  }
}

// The files of the subject, in full: the named ones that exist, then the largest of its folder that the
// engine saves (a file it refuses, one with notes or an encrypted one, is passed over).
inline std::vector<std::string> filesOf(const std::string &corpus) {
  std::vector<std::string> out;
  for (const std::string &file : gSubject.files)
    if (fs::exists(corpus + "/" + file)) out.push_back(corpus + "/" + file);
  if (gSubject.largestIn == nullptr || !fs::is_directory(corpus + "/" + gSubject.largestIn)) return out;
  std::vector<std::pair<uintmax_t, std::string>> candidates;
  for (const auto &entry : fs::directory_iterator(corpus + "/" + gSubject.largestIn))
    if (entry.path().extension() == std::string(".") + gSubject.extension)
      candidates.push_back({entry.file_size(), entry.path().string()});
  std::sort(candidates.begin(), candidates.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
  size_t chosen = 0;
  for (const auto &[size, file] : candidates) {
    if (chosen == gSubject.largestCount) break;
    double seconds = 0;
    if (loadAndSave(file, gDirectory + "/engine/probe." + gSubject.extension, &seconds) != 0) continue;
    chosen++;
    out.push_back(file);
  }
  return out;
}

inline int run(int argc, char **argv, const Subject &subject) {
  gSubject = subject;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::string corpus = QZ_CORPUS_DIR;
  if (corpus.empty() || !fs::is_directory(corpus)) {
    std::fprintf(stderr, "%s: no corpus\n", subject.name);
    return 0;
  }
  std::string pattern = fs::temp_directory_path().string() + "/qz-" + subject.name + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) return 1;
  gDirectory = name.data();
  fs::create_directories(gDirectory + "/engine");
  TaveloLib_setLocale("en-gb");
  if (long err = TaveloLib_create(&gLibrary, nullptr);
      err != 0 || TaveloLib_setTempPath(gLibrary, gDirectory.c_str()) != 0) {
    std::fprintf(stderr, "%s: the library did not start (error %ld)\n", subject.name, err);
    return 1;
  }
  if (subject.trackChanges) TaveloLib_setTrackChangesEnabled(gLibrary, 1);
  if (subject.odtEditing) TaveloLib_setOdtEditingEnabled(gLibrary, 1);
  for (const char *dir : {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation"})
    if (fs::exists(dir)) TaveloLib_installFonts(gLibrary, dir);
  std::vector<std::string> inputs = filesOf(corpus);
  if (inputs.empty()) std::fprintf(stderr, "%s: no corpus\n", subject.name);
  for (const std::string &input : inputs)
    benchmark::RegisterBenchmark((std::string(subject.name) + "/" + fs::path(input).stem().string()).c_str(),
                                 packageSave, input)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(subject.repetitions)
        ->ReportAggregatesOnly(true);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TaveloLib_destroy(gLibrary);
  std::error_code ec;
  fs::remove_all(gDirectory, ec);
  return 0;
}

}  // namespace package_save
