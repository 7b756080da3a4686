// The whole conversion road (load, layout, PDF export through the library API) over hostile documents: 30,000
// tables nested in cells, one word of 2,000,000 letters, 20,000 nested hyperlinks. Each takes time linear in
// its size; the targets are under 5 s, 2 s and 1 s a conversion in the release build.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "exercise/exercise.h"
#include "mutate/mutate.h"

namespace {

// Writes the document to a temporary file and converts it once per iteration; the pages go to a counter.
void convert(benchmark::State &state, const std::string &bytes) {
  TaveloLib *lib = QzExercise_library("");
  const char *base = std::getenv("TMPDIR");
  std::string path = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/qz-hostile-bench-" +
                     std::to_string(getpid()) + ".docx";
  std::ofstream(path, std::ios::binary) << bytes;
  if (lib == nullptr) state.SkipWithError("the library did not start");
  int pages = 0;
  for (auto _ : state) {
    QzExercise_Conversion report;
    if (QzExercise_convert(lib, path.c_str(), {}, &report) != 0 || report.loadError != 0 || report.exportError != 0) {
      state.SkipWithError("the document did not convert");
      break;
    }
    pages = report.pages;
  }
  std::remove(path.c_str());
  state.counters["pages"] = pages;
}

void BM_NestedTables(benchmark::State &state) {
  convert(state, qz_mutate::docx(qz_mutate::nestedTablesBody(static_cast<int>(state.range(0)))));
}
BENCHMARK(BM_NestedTables)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LongWord(benchmark::State &state) {
  convert(state, qz_mutate::docx(qz_mutate::longWordBody(static_cast<size_t>(state.range(0)))));
}
BENCHMARK(BM_LongWord)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NestedHyperlinks(benchmark::State &state) {
  convert(state, qz_mutate::docx(qz_mutate::nestedLinksBody(static_cast<int>(state.range(0)))));
}
BENCHMARK(BM_NestedHyperlinks)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
