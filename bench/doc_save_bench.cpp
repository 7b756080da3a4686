// The five largest DOC files of the corpus that the engine saves, each loaded and saved unedited as DOC through
// the library API, and in the same run saved again as DOC by the office suite that scripts/install-peers
// installs, converting it headless. Each iteration times the engine's load and save together (the peer's run
// loads the file too) and the save alone; the counters give both times and the ratio of the engine's over the
// peer's. Without the peer only the engine's times are reported, without the corpus nothing runs.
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
#include <vector>

#include "api/tavelo.h"
#include "convert_road.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRepetitions = 3;
constexpr size_t kFiles = 5;

std::string gDirectory;
TaveloLib *gLibrary = nullptr;

struct SaveWait {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  int state = 0;
  int error = 0;
};

void onSaved(void *data, int state, int error) {
  auto *wait = static_cast<SaveWait *>(data);
  std::lock_guard<std::mutex> lock(wait->mutex);
  wait->finished = true;
  wait->state = state;
  wait->error = error;
  wait->done.notify_all();
}

// Loads the file, waits for its layout and saves it to output; 0 or the first error, with the save's own time.
long loadAndSave(const std::string &input, const std::string &output, double *saveSeconds) {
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

// The peer's save of the same file as DOC, in a profile of its own so that no running instance answers.
bool saveWithPeer(const std::string &input) {
  std::string command = "soffice -env:UserInstallation=file://" + gDirectory +
                        "/peer-profile --headless --convert-to doc --outdir '" + gDirectory + "/peer' '" + input +
                        "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 && fs::exists(gDirectory + "/peer/" + fs::path(input).stem().string() + ".doc");
}

void documentSave(benchmark::State &state, const std::string &input) {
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
    long err = loadAndSave(input, gDirectory + "/engine/saved.doc", &save);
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

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::string corpus = QZ_CORPUS_DIR;
  if (corpus.empty() || !fs::is_directory(corpus + "/doc")) {
    std::fprintf(stderr, "doc_save_bench: no corpus\n");
    return 0;
  }
  std::string pattern = fs::temp_directory_path().string() + "/qz-doc-save-bench-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) return 1;
  gDirectory = name.data();
  fs::create_directories(gDirectory + "/engine");
  TaveloLib_setLocale("en-gb");
  if (long err = TaveloLib_create(&gLibrary, nullptr);
      err != 0 || TaveloLib_setTempPath(gLibrary, gDirectory.c_str()) != 0) {
    std::fprintf(stderr, "doc_save_bench: the library did not start (error %ld)\n", err);
    return 1;
  }
  for (const char *dir : {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation"})
    if (fs::exists(dir)) TaveloLib_installFonts(gLibrary, dir);
  // The largest files first; a file the engine does not save (one with notes, an encrypted one) is passed over.
  std::vector<std::pair<uintmax_t, std::string>> files;
  for (const auto &entry : fs::directory_iterator(corpus + "/doc"))
    if (entry.path().extension() == ".doc") files.push_back({entry.file_size(), entry.path().string()});
  std::sort(files.begin(), files.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
  size_t chosen = 0;
  for (const auto &[size, file] : files) {
    if (chosen == kFiles) break;
    double seconds = 0;
    if (loadAndSave(file, gDirectory + "/engine/probe.doc", &seconds) != 0) continue;
    chosen++;
    benchmark::RegisterBenchmark(("doc_save/" + fs::path(file).stem().string()).c_str(), documentSave, file)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TaveloLib_destroy(gLibrary);
  std::error_code ec;
  fs::remove_all(gDirectory, ec);
  return 0;
}
