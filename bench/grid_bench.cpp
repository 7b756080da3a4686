// The grid's cell store as importers and layout drive it: a million cells made in address order through the
// look-up that creates missing cells, then a million look-ups of cells in random order, beside a sorted
// std::vector of the same records searched with std::lower_bound doing the same work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "compacttable/grid.h"
#include "pal/mem.h"

namespace {

constexpr int32_t kRows = 1000, kColumns = 1000;
constexpr size_t kLookUps = 1000000;

template <class Fn>
double secondsOf(Fn &&fn) {
  auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

CompactTable *newGrid() {
  auto *info = static_cast<CompactTable_RowColInfo *>(Pal_Mem_calloc(1, sizeof(CompactTable_RowColInfo)));
  info->rowCount = kRows;
  info->columnCount = kColumns;
  CompactTable *table = nullptr;
  return CompactTable_create(nullptr, &info, &table) == 0 ? table : nullptr;
}

// Orders by row, then column, so (2, 999) comes before (3, 0). The stored cell is the left
// argument and the address the right, as std::lower_bound calls it.
bool before(const CompactTable_CellData &a, const CompactTable_CellAddress &b) {
  return a.address.row != b.row ? a.address.row < b.row : a.address.column < b.column;
}

void cellStore(benchmark::State &state) {
  std::vector<CompactTable_CellAddress> probes(kLookUps);
  // The fixed seed gives the same probes on every run, and both stores are searched with the same
  // list. The remainders keep each probe inside the grid, so every look-up must find a cell;
  // addresses may repeat.
  std::mt19937 random(5);
  for (CompactTable_CellAddress &a : probes)
    a = {static_cast<int32_t>(random() % kRows), static_cast<int32_t>(random() % kColumns)};
  double ours = 0, floor = 0;
  bool ok = true;
  for (auto _ : state) {
    CompactTable *table = newGrid();
    // The old value is part of each of these tests, so one failure in any iteration keeps ok false
    // until the end.
    ok = table != nullptr && ok;
    uint64_t xfs = 0;
    ours += secondsOf([&] {
      for (int32_t r = 0; r < kRows; r++)
        for (int32_t c = 0; c < kColumns; c++) {
          CompactTable_CellAddress a = {r, c};
          // The last argument 1 asks for a missing cell to be created; the probes below pass 0 and
          // must find what this loop made.
          CompactTable_CellData *cell = CompactTable_getCellAtAddress(table, &a, 1);
          ok = cell != nullptr && ok;
        }
      for (const CompactTable_CellAddress &a : probes) {
        const CompactTable_CellData *cell = CompactTable_getCellAtAddress(table, &a, 0);
        ok = cell != nullptr && ok;
        xfs += cell != nullptr ? cell->xfIndex : 0;
      }
    });
    benchmark::DoNotOptimize(xfs);
    // A count of exactly 1,000,000 shows that the look-ups by address neither added extra cells
    // nor left any out.
    ok = ok && table->cells->count == static_cast<uint32_t>(kRows * kColumns);
    state.PauseTiming();
    CompactTable_destroy(table);
    state.ResumeTiming();
    floor += secondsOf([&] {
      std::vector<CompactTable_CellData> cells;
      for (int32_t r = 0; r < kRows; r++)
        for (int32_t c = 0; c < kColumns; c++) {
          CompactTable_CellAddress a = {r, c};
          // Addresses arrive in ascending order, so the search ends at cells.end() and the insert
          // is an append that shifts no elements. Another order would make this side far slower.
          auto at = std::lower_bound(cells.begin(), cells.end(), a, before);
          if (at == cells.end() || at->address.row != r || at->address.column != c) {
            CompactTable_CellData cell = {};
            cell.address = a;
            cell.type = CompactTable_CellType_Empty;
            cell.sharedString = -1;
            cells.insert(at, cell);
          }
        }
      uint64_t found = 0;
      for (const CompactTable_CellAddress &a : probes) {
        auto at = std::lower_bound(cells.begin(), cells.end(), a, before);
        bool hit = at != cells.end() && at->address.row == a.row && at->address.column == a.column;
        // The added 1 makes a hit count even though xfIndex is 0 in these cells. A million hits
        // give exactly 1,000,000, and a single miss falls below the limit tested after the loop.
        found += hit ? at->xfIndex + 1 : 0;
      }
      benchmark::DoNotOptimize(found);
      ok = ok && found >= kLookUps;
    });
  }
  if (!ok) state.SkipWithError("a look-up gave a wrong result");
  // The sums cover all iterations, and kAvgIterations divides them by the iteration count: 0.3
  // seconds over 3 iterations shows as 100. The ratio x_floor needs no such division.
  state.counters["ours_ms"] = benchmark::Counter(ours * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["floor_ms"] = benchmark::Counter(floor * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["x_floor"] = floor > 0 ? ours / floor : 0;
}
BENCHMARK(cellStore)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
