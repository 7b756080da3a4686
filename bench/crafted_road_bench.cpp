// The whole conversion road (load, layout, PDF export through the library API) over the crafted hostile
// documents of every format at the sizes the sweep builds them: many sheets, rows, slides, masters and
// styles; deep groups, lists, tables and sections; huge sizes and spans. Each should take time linear in
// its size; the target is under 10 s a conversion in the release build for every one of them.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "exercise/exercise.h"
#include "mutate/crafted.h"

namespace {

void convert(benchmark::State &state, const qz_mutate::CraftedFile &file) {
  TaveloLib *lib = QzExercise_library("");
  const char *base = std::getenv("TMPDIR");
  std::string path = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/qz-crafted-bench-" +
                     std::to_string(getpid()) + "-" + file.name;
  std::ofstream(path, std::ios::binary) << file.build(file.n);
  if (lib == nullptr) state.SkipWithError("the library did not start");
  int pages = 0;
  for (auto _ : state) {
    QzExercise_Conversion report;
    if (QzExercise_convert(lib, path.c_str(), {}, &report) != 0) {
      state.SkipWithError("the road could not be run");
      break;
    }
    pages = report.pages;
  }
  std::remove(path.c_str());
  state.counters["pages"] = pages;
}

// One benchmark per crafted document, named after it.
const bool registered = [] {
  for (const qz_mutate::CraftedFile &f : qz_mutate::craftedFiles())
    benchmark::RegisterBenchmark(f.name, [&f](benchmark::State &state) { convert(state, f); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
