// The outlines of every Office Art shape type with an outline, built one after the other into a path that
// is cleared and reused, at 5 by 2 inches in 16.16 units with every adjust at its default: the time of one
// pass over the types and, once the path has grown, the allocations a pass makes beyond the extra paths'
// (counter allocs_beyond_extras, which stays 0: outlines allocate nothing else).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "pal/memfault.h"
#include "vml/escher_path.h"
#include "vml/escher_shapetypes.h"
#include "wasp/path.h"

namespace {

// One pass; gives the extra paths made, which allocate three blocks each.
int64_t buildAll(Wasp_Path *path) {
  int64_t extras = 0;
  for (uint32_t type = 1; type < uint32_t(Escher_ShapeTypeCount); ++type) {
    Wasp_Path_clear(path);
    Escher_ExtraPath *list = nullptr;
    Escher_makePath(nullptr, type, 5 * 65536, 2 * 65536, nullptr, nullptr, 65536, path, &list);
    for (Escher_ExtraPath *e = list; e != nullptr; e = e->next) ++extras;
    Escher_destroyExtraPaths(list);
  }
  return extras;
}

void BM_EveryTypeOnce(benchmark::State &state) {
  Wasp_Path *path = nullptr;
  if (Wasp_Path_create(&path, Wasp_Path_DefaultResolution) != 0) {
    state.SkipWithError("no path");
    return;
  }
  buildAll(path);  // grows the path to the largest outline
  Pal_MemFault_arm(UINT64_MAX);
  int64_t extras = buildAll(path);
  int64_t allocations = int64_t(Pal_MemFault_disarm());
  for (auto _ : state) benchmark::DoNotOptimize(buildAll(path));
  state.counters["allocs_beyond_extras"] = double(allocations - 3 * extras);
  state.counters["types"] = Escher_ShapeTypeCount - 1;
  Wasp_Path_destroy(path);
}
BENCHMARK(BM_EveryTypeOnce)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
