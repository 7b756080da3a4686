// Span plotters: on_run and edge_run over a 1024-pixel row for one plotter of each family (g8 screens,
// b5g6r5 screens without and with an alpha plane, b5g5r5x1 screens), at a partial value alpha so that
// every pixel blends, reported in pixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "wasp/plotter.h"

namespace {

constexpr int32_t kRow = 1024;

struct Family {
  const char *name;
  int32_t screen, fill, bitmap, screenAlpha;
};

const Family kFamilies[] = {
    {"g8_colour", 1, 1, 0, 0},
    {"b5g6r5_colour", 6, 9, 0, 0},
    {"b5g6r5_bitmap", 6, 6, 1, 0},
    {"b5g6r5_g8_colour", 6, 9, 0, 1},
    {"b5g5r5x1_colour", 5, 9, 0, 0},
    {"b5g5r5x1_bitmap", 5, 5, 1, 0},
};

void run(benchmark::State &state, bool edge) {
  const Family &f = kFamilies[state.range(0)];
  state.SetLabel(f.name);
  std::mt19937 rng(1);
  std::vector<uint8_t> dst(kRow * 4), dstAlpha(kRow), fill(kRow * 4), coverage(kRow);
  for (auto *v : {&dst, &dstAlpha, &fill, &coverage})
    for (uint8_t &b : *v) b = static_cast<uint8_t>(rng());
  const Wasp_Plotter *p = Wasp_getPlotter(f.screen, f.fill, 1, f.bitmap, 0, f.screenAlpha);
  uint32_t colour = 0x00336699;
  uint8_t alphaValue = 200;
  for (auto _ : state) {
    void *fillSlot = f.bitmap ? static_cast<void *>(fill.data()) : static_cast<void *>(&colour);
    void *alphaSlot = &alphaValue;
    Wasp_PlotterOps ops;
    p->setup(&ops, &fillSlot, &alphaSlot);
    Wasp_PlotterDest d = {dst.data(), dstAlpha.data()};
    if (edge) {
      const uint8_t *cov = coverage.data();
      ops.edge_run(&d, &fillSlot, &alphaSlot, kRow, &cov);
    } else {
      ops.on_run(&d, &fillSlot, &alphaSlot, kRow);
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRow);
}

void BM_OnRun(benchmark::State &state) { run(state, false); }
void BM_EdgeRun(benchmark::State &state) { run(state, true); }

BENCHMARK(BM_OnRun)->DenseRange(0, 5);
BENCHMARK(BM_EdgeRun)->DenseRange(0, 5);

}  // namespace

BENCHMARK_MAIN();
