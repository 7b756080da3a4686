// Two presentations of the corpus converted to PDF through the library API as a host converts them (load,
// layout, export), and in the same run by the office suite that scripts/install-peers installs, converting
// the same files headless. The counters give both times and their ratio (the engine's time over the peer's);
// without the peer only the engine's time is reported, without the corpus nothing runs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "api/tavelo.h"
#include "convert_road.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRepetitions = 3;
constexpr const char *kFiles[] = {
    "slides/poi--test-data_slideshow_ca.ubc.cs.people_~emhill_presentations_HowWeRefactor.pptx",
    "slides/poi--test-data_integration_stress022.pptx",
};

std::string gDirectory;
TaveloLib *gLibrary = nullptr;

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool havePeer() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

// The peer's conversion of the same file, in a profile of its own so that no running instance answers.
bool convertWithPeer(const std::string &input) {
  std::string command = "soffice -env:UserInstallation=file://" + gDirectory +
                        "/peer-profile --headless --convert-to pdf --outdir '" + gDirectory + "/peer' '" + input +
                        "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 && fs::exists(gDirectory + "/peer/" + fs::path(input).stem().string() + ".pdf");
}

void presentationConversion(benchmark::State &state, const std::string &input) {
  bool peer = havePeer();
  double engineTotal = 0, peerTotal = 0;
  int pages = 0;
  for (auto _ : state) {
    double start = wallSeconds();
    long err = bench_road::convert(gLibrary, input, gDirectory + "/engine.pdf", &pages);
    double engine = wallSeconds() - start;
    if (err != 0) {
      state.SkipWithError(("conversion failed with error " + std::to_string(err)).c_str());
      break;
    }
    state.SetIterationTime(engine);
    engineTotal += engine;
    if (peer) {
      start = wallSeconds();
      if (!convertWithPeer(input)) {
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

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::string corpus = QZ_CORPUS_DIR;
  if (corpus.empty() || !fs::exists(corpus)) {
    std::fprintf(stderr, "pptx_bench: no corpus\n");
    return 0;
  }
  std::string pattern = fs::temp_directory_path().string() + "/qz-pptx-bench-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) return 1;
  gDirectory = name.data();
  TaveloLib_setLocale("en-gb");
  if (long err = TaveloLib_create(&gLibrary, nullptr); err != 0 || TaveloLib_setTempPath(gLibrary, gDirectory.c_str()) != 0) {
    std::fprintf(stderr, "pptx_bench: the library did not start (error %ld)\n", err);
    return 1;
  }
  for (const char *dir : {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation"})
    if (fs::exists(dir)) TaveloLib_installFonts(gLibrary, dir);
  for (const char *file : kFiles) {
    std::string input = corpus + "/" + file;
    if (!fs::exists(input)) continue;
    benchmark::RegisterBenchmark(("pptx/" + fs::path(file).stem().string()).c_str(), presentationConversion, input)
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
