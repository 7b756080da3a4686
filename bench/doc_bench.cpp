// The five largest DOC files of the corpus converted to PDF through the library API as a host converts them
// (load, layout, export), and in the same run by the office suite that scripts/install-peers installs,
// converting the same files headless. The counters give both times and their ratio (the engine's time over
// the peer's); without the peer only the engine's time is reported, and without the corpus nothing runs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "api/tavelo.h"
#include "convert_road.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kFiles = 5;

std::string gDirectory;
TaveloLib *gLibrary = nullptr;

// The largest files of the corpus's doc folder whose extension is ".doc", largest first.
std::vector<std::string> largestDocuments() {
  std::vector<std::pair<uintmax_t, std::string>> found;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(fs::path(QZ_CORPUS_DIR) / "doc", ec))
    if (entry.is_regular_file() && entry.path().extension() == ".doc")
      found.emplace_back(entry.file_size(), entry.path().string());
  std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
  std::vector<std::string> out;
  for (size_t i = 0; i < found.size() && i < kFiles; i++) out.push_back(found[i].second);
  return out;
}

void docConversion(benchmark::State &state, const std::string &input) {
  bench_road::convertBesidePeer(state, gLibrary, gDirectory, input);
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::vector<std::string> inputs = largestDocuments();
  if (inputs.empty()) {
    std::fprintf(stderr, "doc_bench: no DOC files under %s/doc\n", QZ_CORPUS_DIR);
    return 0;
  }
  if (!bench_road::startLibrary("doc-bench", &gDirectory, &gLibrary)) return 1;
  for (const std::string &input : inputs)
    bench_road::registerConversion("doc/" + fs::path(input).filename().string(), docConversion, input);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench_road::stopLibrary(gDirectory, gLibrary);
  return 0;
}
