// Two PPT presentations of the corpus (68 slides, and 29 slides behind 14 user edits) converted to PDF
// through the library API as a host converts them (load, layout, export), and in the same run by the office
// suite that scripts/install-peers installs, converting the same files headless. The counters give both
// times and their ratio (the engine's time over the peer's); without the peer only the engine's time is
// reported, and without the corpus nothing runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "api/tavelo.h"
#include "convert_road.h"

namespace {

namespace fs = std::filesystem;

constexpr const char *kFiles[] = {
    "slides/poi--test-data_slideshow_42474-2.ppt",
    "slides/poi--test-data_slideshow_37625.ppt",
};

std::string gDirectory;
TaveloLib *gLibrary = nullptr;

void pptConversion(benchmark::State &state, const std::string &input) {
  bench_road::convertBesidePeer(state, gLibrary, gDirectory, input);
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!fs::exists(fs::path(QZ_CORPUS_DIR) / kFiles[0])) {
    std::fprintf(stderr, "ppt_bench: no corpus under %s\n", QZ_CORPUS_DIR);
    return 0;
  }
  if (!bench_road::startLibrary("ppt-bench", &gDirectory, &gLibrary)) return 1;
  for (const char *file : kFiles)
    bench_road::registerConversion("ppt/" + fs::path(file).filename().string(), pptConversion,
                                   (fs::path(QZ_CORPUS_DIR) / file).string());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench_road::stopLibrary(gDirectory, gLibrary);
  return 0;
}
